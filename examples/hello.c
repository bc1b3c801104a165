#include <stdio.h>
#include <signlink.h>

int main(void) {
    /* "HELLO" to every display (87), stored, moving right to left, colour
       bits 0x80, shown once, on COM1 at 9600 baud (baud code 12). */
    if (LEDSendMessageRG(1, 12, 87, 'M', 0, 'A', 0x80, 1, "HELLO", 5) != 3) {
        puts("message not sent");
        return 1;
    }
    /* The SMS relay's clock on the same line: 1 is its success. */
    if (LEDsmsSetTime(1) != 1) {
        puts("relay clock not set");
        return 1;
    }
    puts("sent");
    return 0;
}
