// The client of opcua_subscribe_bench: node-opcua's own client subscribes to
// `count` nodes named <prefix>0 ... (one subscription, publishing every 20
// ms, one monitored item per node) and, after the first values, counts the
// data-change notifications it receives for `seconds`; prints
// "notifications_per_second <n>".
//
//   node opcua_subscribe_baseline.mjs <npm folder> <endpoint url> <node prefix> <count> <seconds>
import fs from "node:fs";
import path from "node:path";

const [npmDir, url, prefix, countText, secondsText] = process.argv.slice(2);
async function load(name) {
  const dir = path.join(npmDir, "node_modules", name);
  const main = JSON.parse(fs.readFileSync(path.join(dir, "package.json"), "utf8")).main;
  return import(path.join(dir, main));
}
const ua = Object.assign({}, await load("node-opcua-client"));

const client = ua.OPCUAClient.create({
  endpointMustExist: false,
  securityMode: ua.MessageSecurityMode.None,
  securityPolicy: ua.SecurityPolicy.None,
  connectionStrategy: { maxRetry: 0 },
});
await client.connect(url);
const session = await client.createSession();
const sub = await session.createSubscription2({
  requestedPublishingInterval: 20, requestedMaxKeepAliveCount: 50, requestedLifetimeCount: 500,
  maxNotificationsPerPublish: 0, publishingEnabled: true, priority: 1,
});
const count = Number(countText);
const items = [];
for (let i = 0; i < count; i++)
  items.push({ nodeId: `${prefix}${i}`, attributeId: ua.AttributeIds.Value });
let received = 0;
const group = await sub.monitorItems(items, { samplingInterval: 10, queueSize: 1, discardOldest: true },
  ua.TimestampsToReturn.Both);
group.on("changed", () => { received++; });

// Warm up (the first values and a second of changes), then count.
await new Promise((r) => setTimeout(r, 1000));
const start = received;
const t0 = process.hrtime.bigint();
await new Promise((r) => setTimeout(r, Number(secondsText) * 1000));
const elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
process.stdout.write(`notifications_per_second ${(received - start) / elapsed}\n`);
await sub.terminate();
await session.close();
await client.disconnect();
process.exit(0);
