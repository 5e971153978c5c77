// A small OPC UA server on loopback for the OPC UA client tests and benchmark.
//
//   node opcua_server.mjs <npm folder> <port> <pki folder> [bench node count] [bench change ms]
//
// Serves SecurityPolicy None only, with anonymous login, and one variable per
// data type in the server's own namespace (ns=1), named after the type:
// ns=1;s=Double, ns=1;s=Int32, ... ns=1;s=Null holds a null value. Bench nodes
// are ns=1;s=Bench.0 ... A Read that names ns=1;s=FaultsRead is refused as a
// whole with a service fault (BadInternalError), as some servers refuse a
// batch for one node they cannot take. Prints "ready <endpoint url>" once it
// listens and shuts down when its standard input closes, so it never outlives
// its test. Lines on its standard input change how it reads, each answered
// "ok" once in force:
//   limit N    a Read of more than N nodes is refused as a whole with
//              BadTooManyOperations (0, the start: none is);
//   random P   P % of the Reads, drawn by a generator of a fixed seed, are
//              refused as a whole with BadTooManyOperations, whatever their
//              size (0, the start: none);
//   reads      answered "reads N": the Read requests that came so far.
import fs from "node:fs";
import path from "node:path";

const [npmDir, portText, pkiDir, benchText, changeText] = process.argv.slice(2);
async function load(name) {
  const dir = path.join(npmDir, "node_modules", name);
  const main = JSON.parse(fs.readFileSync(path.join(dir, "package.json"), "utf8")).main;
  return import(path.join(dir, main));
}
const ua = Object.assign({}, await load("node-opcua-server"), await load("node-opcua-types"),
  await load("node-opcua-secure-channel"), await load("node-opcua-variant"),
  await load("node-opcua-status-code"));
const { OPCUACertificateManager } = await load("node-opcua-certificate-manager");

const port = Number(portText);
const benchCount = Number(benchText || 0);

const certificateManager = new OPCUACertificateManager({
  rootFolder: path.join(pkiDir, "PKI"),
  automaticallyAcceptUnknownCertificate: true,
});
const userCertificateManager = new OPCUACertificateManager({
  rootFolder: path.join(pkiDir, "UserPKI"),
  automaticallyAcceptUnknownCertificate: true,
});

const server = new ua.OPCUAServer({
  port,
  host: "127.0.0.1",
  hostname: "127.0.0.1",
  resourcePath: "/tornelo",
  securityModes: [ua.MessageSecurityMode.None],
  securityPolicies: [ua.SecurityPolicy.None],
  allowAnonymous: true,
  serverCertificateManager: certificateManager,
  userCertificateManager,
  registerServerMethod: ua.RegisterServerMethod.HIDDEN,
});
await server.initialize();

const addressSpace = server.engine.addressSpace;
const ns = addressSpace.getOwnNamespace();
const folder = ns.addFolder(addressSpace.rootFolder.objects, { browseName: "Tornelo" });
const DT = ua.DataType;

function addVar(nodeId, browseName, dataType, value, arrayType = ua.VariantArrayType.Scalar) {
  return ns.addVariable({
    componentOf: folder,
    nodeId,
    browseName,
    dataType,
    valueRank: arrayType === ua.VariantArrayType.Array ? 1 : -1,
    accessLevel: "CurrentRead | CurrentWrite",
    userAccessLevel: "CurrentRead | CurrentWrite",
    value: new ua.Variant({ dataType: DT[dataType] ?? DT.Null, arrayType, value }),
  });
}

const scalars = [
  ["Boolean", true],
  ["SByte", -12],
  ["Byte", 200],
  ["Int16", -1234],
  ["UInt16", 54321],
  ["Int32", -123456],
  ["UInt32", 3000000000],
  ["Int64", [0xfffffffe, 0xfffffffe]],  // -4294967298 as [high, low]
  ["UInt64", [1, 2]],                    // 4294967298
  ["Float", 1.5],
  ["Double", 3.25],
  ["String", "hello"],
  ["DateTime", new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 678))],
  ["ByteString", Buffer.from([1, 2, 3])],
];
for (const [name, value] of scalars) addVar(`s=${name}`, name, name, value);

// A variable whose value is null.
ns.addVariable({
  componentOf: folder, nodeId: "s=Null", browseName: "Null", dataType: "BaseDataType",
  accessLevel: "CurrentRead | CurrentWrite", userAccessLevel: "CurrentRead | CurrentWrite",
  value: new ua.Variant({ dataType: DT.Null }),
});
addVar("s=DoubleArray", "DoubleArray", "Double", new Float64Array([1.5, 2.5, -3]), ua.VariantArrayType.Array);
addVar("s=BooleanArray", "BooleanArray", "Boolean", [true, false, true], ua.VariantArrayType.Array);
// The other identifier kinds of a NodeId.
addVar("i=5001", "Numeric", "Double", 42.5);
addVar("g=72962B91-FA75-4AE6-8D28-B404DC7DAF63", "GuidNode", "Int32", 7);
addVar("b=3q2+7w==", "OpaqueNode", "String", "opaque");
const benchVars = [];
for (let i = 0; i < benchCount; i++) benchVars.push(addVar(`s=Bench.${i}`, `Bench.${i}`, "Double", i * 0.5));
// With a change interval, every bench node takes a new value that often.
const changeMs = Number(changeText || 0);
if (changeMs > 0) {
  let tick = 0;
  setInterval(() => {
    tick++;
    for (let i = 0; i < benchVars.length; i++)
      benchVars[i].setValueFromSource(new ua.Variant({ dataType: DT.Double, value: tick + i * 0.5 }));
  }, changeMs);
}
addVar("s=FaultsRead", "FaultsRead", "Double", 1.0);

// Requests are dispatched to the server's "_on_<RequestType>" handlers by name.
let readLimit = 0;
let randomPercent = 0;
let reads = 0;
// mulberry32: the same draws every run.
let seed = 1;
function draw() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const readHandler = server._on_ReadRequest.bind(server);
server._on_ReadRequest = function (message, channel) {
  const nodes = message.request.nodesToRead || [];
  reads++;
  const refuse = (status) => this._apply_on_SessionObject(ua.ReadResponse, message, channel,
    (_session, _sendResponse, sendError) => sendError(status));
  if (nodes.some((n) => n.nodeId.toString() === "ns=1;s=FaultsRead"))
    return refuse(ua.StatusCodes.BadInternalError);
  const byChance = randomPercent > 0 && draw() * 100 < randomPercent;
  if (byChance || (readLimit > 0 && nodes.length > readLimit))
    return refuse(ua.StatusCodes.BadTooManyOperations);
  return readHandler(message, channel);
};

await server.start();
process.stdout.write(`ready ${server.getEndpointUrl()}\n`);

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  await server.shutdown(0);
  process.exit(0);
}
let pending = "";
process.stdin.on("data", (chunk) => {
  pending += chunk.toString();
  let end;
  while ((end = pending.indexOf("\n")) >= 0) {
    const [word, value] = pending.slice(0, end).trim().split(/\s+/);
    pending = pending.slice(end + 1);
    if (word === "limit") readLimit = Number(value);
    else if (word === "random") randomPercent = Number(value);
    else if (word === "reads") {
      process.stdout.write(`reads ${reads}\n`);
      continue;
    }
    process.stdout.write("ok\n");
  }
});
process.stdin.on("end", stop);
process.stdin.on("close", stop);
process.stdin.resume();
process.on("SIGTERM", stop);
