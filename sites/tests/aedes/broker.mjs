// The broker tests' aedes: an in-memory MQTT 3.1.1 broker on 127.0.0.1 at
// the port given, until the test ends it. It says "listening" when ready.
import { Aedes } from 'aedes'
import { createServer } from 'node:net'

const port = Number(process.argv[2])
const aedes = await Aedes.createBroker()
const server = createServer(aedes.handle)
server.listen(port, '127.0.0.1', () => console.log(`listening on ${port}`))
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => server.close(() => aedes.close(() => process.exit(0))))
}
