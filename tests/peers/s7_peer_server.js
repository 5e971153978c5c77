// S7 server for the S7 tests: node-snap7's S7Server on a loopback address,
// driven by one command per line on standard input, one answer per line on
// standard output. Exits when standard input closes, so a crashed test never
// leaves a server behind.
//
//   node s7_peer_server.js ADDRESS DB:SIZE [DB:SIZE ...] [MK:SIZE] [PE:SIZE] [PA:SIZE]
//   get DB OFFSET LENGTH   -> ok HEX
//   set DB OFFSET HEX      -> ok
// (in place of a data block number, MK, PE or PA names the flag, input or
// output area)
//   stop                   -> ok   (closes the listener and every client)
//   start                  -> ok   (listens again)
'use strict';
const snap7 = require('node-snap7');
const readline = require('readline');

const [address, ...dbSpecs] = process.argv.slice(2);
const server = new snap7.S7Server();

const areas = { MK: server.srvAreaMK, PE: server.srvAreaPE, PA: server.srvAreaPA };

// The leading arguments of RegisterArea, GetArea and SetArea for a data
// block number or an area name (only data blocks take an index).
function area(name) {
  if (name in areas) return [areas[name]];
  return [server.srvAreaDB, Number(name)];
}

for (const spec of dbSpecs) {
  const [name, size] = spec.split(':');
  server.RegisterArea(...area(name), Buffer.alloc(Number(size)));
}

function listen() {
  const r = server.StartTo(address);
  return r !== false;
}

if (!listen()) {
  process.stdout.write('error cannot listen on ' + address + ':102: ' +
                       server.ErrorText(server.LastError()) + '\n');
  process.exit(1);
}
process.stdout.write('ready\n');

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', (line) => {
  const [cmd, ...args] = line.trim().split(/\s+/);
  try {
    if (cmd === 'get') {
      const [off, len] = args.slice(1).map(Number);
      const buf = server.GetArea(...area(args[0]));
      process.stdout.write('ok ' + buf.subarray(off, off + len).toString('hex') + '\n');
    } else if (cmd === 'set') {
      const off = Number(args[1]);
      const buf = Buffer.from(server.GetArea(...area(args[0])));
      Buffer.from(args[2], 'hex').copy(buf, off);
      server.SetArea(...area(args[0]), buf);
      process.stdout.write('ok\n');
    } else if (cmd === 'stop') {
      server.Stop();
      process.stdout.write('ok\n');
    } else if (cmd === 'start') {
      process.stdout.write(listen() ? 'ok\n' : 'error cannot listen\n');
    } else {
      process.stdout.write('error unknown command ' + cmd + '\n');
    }
  } catch (e) {
    process.stdout.write('error ' + String(e).replace(/\n/g, ' ') + '\n');
  }
});
rl.on('close', () => {
  server.Stop();
  process.exit(0);
});
