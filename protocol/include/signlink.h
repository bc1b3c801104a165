/*
 * signlink: command frames for serial-line LED message displays.
 *
 * Every function builds one command frame, opens the serial port named by
 * `port` (1 = COM1), writes the frame, closes the port, waits a fixed time
 * and returns a result code. No answer of the display is read.
 *
 * Argument slots are 32 bits wide. Arguments documented as bytes are read
 * from the low 8 bits of their slot only, so callers need not clear the rest.
 *
 * The exported symbols carry a leading underscore (_LEDSendMessageRG ...);
 * this header maps the plain names onto them.
 */
#ifndef SIGNLINK_H
#define SIGNLINK_H

#include <stdint.h>

/* The nesting of the conditions shows in the indent after the '#'. */
/* clang-format off */
#if defined(_WIN32)
#  define SIGNLINK_CALL __cdecl
#  if defined(SIGNLINK_BUILDING) || defined(SIGNLINK_STATIC)
/* The DLL's export table comes from signlink.def, which gives the names
 * their leading underscore. */
#    define SIGNLINK_API
#  else
#    define SIGNLINK_API __declspec(dllimport)
#  endif
#else
#  define SIGNLINK_CALL
#  if defined(SIGNLINK_BUILDING) && defined(__GNUC__)
#    define SIGNLINK_API __attribute__((visibility("default")))
#  else
#    define SIGNLINK_API
#  endif
#endif

/* The exported names are _LEDSendMessageRG and so on. On 32-bit Windows the
 * cdecl decoration adds the underscore by itself; elsewhere GCC and Clang take
 * it from an assembler name. */
#if defined(_WIN32)
#  define SIGNLINK_SYMBOL(name)
#elif defined(__GNUC__)
#  define SIGNLINK_SYMBOL(name) __asm__("_" #name)
#else
#  define SIGNLINK_SYMBOL(name)
#endif

#ifdef __cplusplus
#  define SIGNLINK_BEGIN_DECLS extern "C" {
#  define SIGNLINK_END_DECLS }
#else
#  define SIGNLINK_BEGIN_DECLS
#  define SIGNLINK_END_DECLS
#endif
/* clang-format on */

/* A byte argument: the low 8 bits of a 32-bit slot. */
typedef uint32_t signlink_byte;

SIGNLINK_BEGIN_DECLS

/* Message with colour bits and check byte. 3 written, 1 port not opened. */
SIGNLINK_API int32_t SIGNLINK_CALL LEDSendMessageRG(int32_t port, signlink_byte baud,
                                                    signlink_byte address, signlink_byte storeFlag,
                                                    signlink_byte slot, signlink_byte effect,
                                                    signlink_byte color, signlink_byte repeat,
                                                    const void* text, int32_t length)
    SIGNLINK_SYMBOL(LEDSendMessageRG);

/* Message without colour or check byte, effects 'A'-'D'. 3 / 1. */
SIGNLINK_API int32_t SIGNLINK_CALL LEDSendMessage(int32_t port, signlink_byte baud,
                                                  signlink_byte address, signlink_byte storeFlag,
                                                  signlink_byte slot, signlink_byte effect,
                                                  signlink_byte repeat, const void* text,
                                                  int32_t length) SIGNLINK_SYMBOL(LEDSendMessage);

/* Message without a slot, effects 'A'-'D'. 0 written, 1 port not opened. */
SIGNLINK_API int32_t SIGNLINK_CALL LEDSendStr(int32_t port, signlink_byte baud,
                                              signlink_byte address, signlink_byte storeFlag,
                                              signlink_byte effect, signlink_byte repeat,
                                              const void* text, int32_t length)
    SIGNLINK_SYMBOL(LEDSendStr);

/* Delete message `slot` (0: all). 0 / 1. */
SIGNLINK_API int32_t SIGNLINK_CALL LEDDellMessage(int32_t port, signlink_byte baud,
                                                  signlink_byte address, signlink_byte slot)
    SIGNLINK_SYMBOL(LEDDellMessage);

/* Delete all stored messages. 0 / 1. */
SIGNLINK_API int32_t SIGNLINK_CALL LEDDellAll(int32_t port, signlink_byte baud,
                                              signlink_byte address) SIGNLINK_SYMBOL(LEDDellAll);

/* Set every display's clock from the local clock. 0 / 1. */
SIGNLINK_API int32_t SIGNLINK_CALL LEDSetTime(int32_t port, signlink_byte baud,
                                              signlink_byte address, signlink_byte mode)
    SIGNLINK_SYMBOL(LEDSetTime);

/* Shift speed and pause. 0 / 1. */
SIGNLINK_API int32_t SIGNLINK_CALL LEDSetPara(int32_t port, signlink_byte baud,
                                              signlink_byte address, signlink_byte speed,
                                              signlink_byte pause) SIGNLINK_SYMBOL(LEDSetPara);

/* Size, speed, pause, new address (0 keeps it) and OE byte. 0 / 1. */
SIGNLINK_API int32_t SIGNLINK_CALL LEDSetParaPro(int32_t port, signlink_byte baud,
                                                 signlink_byte address, signlink_byte newAddress,
                                                 signlink_byte size, signlink_byte speed,
                                                 signlink_byte pause, signlink_byte oeLevel)
    SIGNLINK_SYMBOL(LEDSetParaPro);

/* As LEDSetParaPro, plus partition size and side (0 left, 1 right). 0 / 1. */
SIGNLINK_API int32_t SIGNLINK_CALL LEDSetParaPro2(
    int32_t port, signlink_byte baud, signlink_byte address, signlink_byte newAddress,
    signlink_byte size, signlink_byte speed, signlink_byte pause, signlink_byte oeLevel,
    signlink_byte partitionSize, signlink_byte partitionSide) SIGNLINK_SYMBOL(LEDSetParaPro2);

/* SMS relay: text. 1 written, 0 port not opened or length outside 0..8174. */
SIGNLINK_API int32_t SIGNLINK_CALL LEDsmsSendStr(int32_t port, signlink_byte baud,
                                                 signlink_byte address, signlink_byte number,
                                                 signlink_byte digit1, int32_t digit2,
                                                 signlink_byte digit3, signlink_byte digit4,
                                                 const void* text, int32_t length)
    SIGNLINK_SYMBOL(LEDsmsSendStr);

/* SMS relay: delete. 1 / 0. */
SIGNLINK_API int32_t SIGNLINK_CALL LEDsmsDellStr(int32_t port, signlink_byte baud,
                                                 signlink_byte address, int32_t first,
                                                 int32_t second) SIGNLINK_SYMBOL(LEDsmsDellStr);

/* SMS relay: clock from the local clock, always at baud code 12. 1 / 0. */
SIGNLINK_API int32_t SIGNLINK_CALL LEDsmsSetTime(int32_t port) SIGNLINK_SYMBOL(LEDsmsSetTime);

SIGNLINK_END_DECLS

#endif /* SIGNLINK_H */
