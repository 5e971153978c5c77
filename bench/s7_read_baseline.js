// The baselines of s7_poll_bench: node-snap7's own client reads the same REAL
// tags from the same server for `seconds` each, decoding every value, and
// prints tags per second of
//   multivar_per_second  ReadMultiVars, one item per tag, 20 items per call
//                        (snap7's limit of items in one request);
//   block_per_second     DBRead of the whole byte range the tags cover (snap7
//                        splits it into as many requests as the PDU needs).
//
//   NODE_PATH=<npm folder>/node_modules node s7_read_baseline.js <host> <db> <count> <seconds> [stride]
//
// Tag i is the REAL at byte i * stride (default 4: contiguous).
'use strict';
const snap7 = require('node-snap7');

const [host, dbText, countText, secondsText] = process.argv.slice(2);
const db = Number(dbText);
const count = Number(countText);
const seconds = Number(secondsText);
const stride = Number(process.argv[6] || 4);

const client = new snap7.S7Client();
if (!client.ConnectTo(host, 0, 1)) {
  process.stderr.write('connect failed: ' + client.ErrorText(client.LastError()) + '\n');
  process.exit(1);
}

function measure(cycle) {
  cycle();  // warm up
  const end = process.hrtime.bigint() + BigInt(Math.round(seconds * 1e9));
  const start = process.hrtime.bigint();
  let tags = 0;
  let sink = 0;
  while (process.hrtime.bigint() < end) {
    sink += cycle();
    tags += count;
  }
  const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  if (Number.isNaN(sink)) process.stderr.write('');
  return Math.round(tags / elapsed);
}

const vars = [];
for (let i = 0; i < count; i++)
  vars.push({ Area: client.S7AreaDB, WordLen: client.S7WLByte, DBNumber: db, Start: i * stride, Amount: 4 });

function multivar() {
  let sum = 0;
  for (let i = 0; i < vars.length; i += 20) {
    const r = client.ReadMultiVars(vars.slice(i, i + 20));
    if (!r) throw new Error('ReadMultiVars: ' + client.ErrorText(client.LastError()));
    for (const item of r) {
      if (item.Result !== 0) throw new Error('item failed: ' + item.Result);
      sum += item.Data.readFloatBE(0);
    }
  }
  return sum;
}

function block() {
  const buf = client.DBRead(db, 0, (count - 1) * stride + 4);
  if (!buf) throw new Error('DBRead: ' + client.ErrorText(client.LastError()));
  let sum = 0;
  for (let i = 0; i < count; i++) sum += buf.readFloatBE(i * stride);
  return sum;
}

process.stdout.write(`multivar_per_second ${measure(multivar)}\n`);
process.stdout.write(`block_per_second ${measure(block)}\n`);
client.Disconnect();
