// The baseline of opcua_read_bench: node-opcua's own client reads the same
// nodes the same way (one Read request of `count` nodes per cycle) for
// `seconds`, and prints "reads_per_second <n>".
//
//   node opcua_read_baseline.mjs <npm folder> <endpoint url> <count> <seconds>
import fs from "node:fs";
import path from "node:path";

const [npmDir, url, countText, secondsText] = process.argv.slice(2);
async function load(name) {
  const dir = path.join(npmDir, "node_modules", name);
  const main = JSON.parse(fs.readFileSync(path.join(dir, "package.json"), "utf8")).main;
  return import(path.join(dir, main));
}
const ua = Object.assign({}, await load("node-opcua-client"), await load("node-opcua-types"),
  await load("node-opcua-data-model"));

const client = ua.OPCUAClient.create({
  endpointMustExist: false,
  securityMode: ua.MessageSecurityMode.None,
  securityPolicy: ua.SecurityPolicy.None,
  connectionStrategy: { maxRetry: 0 },
});
await client.connect(url);
const session = await client.createSession();
const nodes = [];
for (let i = 0; i < Number(countText); i++)
  nodes.push({ nodeId: `ns=1;s=Bench.${i}`, attributeId: ua.AttributeIds.Value });

// Warm up, then count whole cycles.
await session.read(nodes);
const end = process.hrtime.bigint() + BigInt(Math.round(Number(secondsText) * 1e9));
const start = process.hrtime.bigint();
let reads = 0;
while (process.hrtime.bigint() < end) {
  const values = await session.read(nodes);
  reads += values.length;
}
const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
process.stdout.write(`reads_per_second ${Math.round(reads / elapsed)}\n`);
await session.close();
await client.disconnect();
