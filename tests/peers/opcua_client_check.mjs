// An independent OPC UA client (npm node-opcua-client) for the server tests.
//
//   node opcua_client_check.mjs <npm folder> <endpoint url> <tag> <tag> <tag>
//
// Connects with SecurityPolicy None and anonymous login, then prints one JSON
// object per line: {"browse": [...]} with the names under Objects/Tags,
// {"read": {...}} with the first tag's attributes, {"subscribed": true} once
// the three tags are monitored, and {"change": [tag, value]} for each data
// change after that. Commands on standard input, one per line:
//   write <tag> <Double|Boolean|String> <value>   -> {"write": "<status>"}
//   writeattr <tag>              -> {"write": "<status>"}, a write of its DisplayName
// It ends when its standard input closes.
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";

const [npmDir, url, ...tags] = process.argv.slice(2);
async function load(name) {
  const dir = path.join(npmDir, "node_modules", name);
  const main = JSON.parse(fs.readFileSync(path.join(dir, "package.json"), "utf8")).main;
  return import(path.join(dir, main));
}
const ua = Object.assign({}, await load("node-opcua-client"), await load("node-opcua-variant"));
const out = (o) => process.stdout.write(JSON.stringify(o) + "\n");
const node = (t) => `ns=2;s=${t}`;

const client = ua.OPCUAClient.create({
  securityMode: ua.MessageSecurityMode.None,
  securityPolicy: ua.SecurityPolicy.None,
  endpointMustExist: false,
  connectionStrategy: { maxRetry: 0 },
  requestedSessionTimeout: 60000,
});
await client.connect(url);
const session = await client.createSession();

const objects = await session.browse("ns=0;i=85");
const folder = objects.references.find((r) => r.browseName.name === "Tags");
const inTags = await session.browse(folder.nodeId);
out({ browse: inTags.references.map((r) => r.browseName.name), objects: objects.references.map((r) => r.browseName.name) });

const A = ua.AttributeIds;
const attrs = ["NodeId", "BrowseName", "DisplayName", "Value", "DataType", "ValueRank", "AccessLevel", "UserAccessLevel"];
const values = await session.read(attrs.map((a) => ({ nodeId: node(tags[0]), attributeId: A[a] })));
const read = {};
attrs.forEach((a, i) => {
  const v = values[i].value.value;
  read[a] = v === null || v === undefined ? null : (typeof v === "object" ? v.toString() : v);
});
out({ read });

const sub = ua.ClientSubscription.create(session, {
  requestedPublishingInterval: 20, requestedMaxKeepAliveCount: 50, requestedLifetimeCount: 500,
  maxNotificationsPerPublish: 0, publishingEnabled: true, priority: 1,
});
let initial = 0;
for (const t of tags) {
  const item = ua.ClientMonitoredItem.create(sub, { nodeId: node(t), attributeId: A.Value },
    { samplingInterval: 0, queueSize: 100, discardOldest: true }, ua.TimestampsToReturn.Both);
  let first = true;
  item.on("changed", (dv) => {
    if (first) {
      first = false;
      if (++initial === tags.length) out({ subscribed: true });
      return;
    }
    out({ change: [t, dv.value.value] });
  });
}

const types = { Double: ua.DataType.Double, Boolean: ua.DataType.Boolean, String: ua.DataType.String };
const rl = readline.createInterface({ input: process.stdin });
rl.on("line", async (line) => {
  try {
    out({ write: (await command(line)).name });
  } catch (e) {
    out({ write: "error " + e.message });
  }
});
async function command(line) {
  const [cmd, t, type, ...rest] = line.split(" ");
  let status;
  if (cmd === "write") {
    const text = rest.join(" ");
    let value = text;
    if (type === "Double") value = Number(text);
    if (type === "Boolean") value = text === "true";
    status = await session.write({ nodeId: node(t), attributeId: A.Value,
      value: { value: new ua.Variant({ dataType: types[type], value }) } });
  } else if (cmd === "writeattr") {
    status = await session.write({ nodeId: node(t), attributeId: A.DisplayName,
      value: { value: new ua.Variant({ dataType: ua.DataType.String, value: "x" }) } });
  }
  return status;
}
rl.on("close", async () => {
  try { await sub.terminate(); await session.close(); await client.disconnect(); } catch (e) { /* closing anyway */ }
  process.exit(0);
});
