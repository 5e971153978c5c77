// An independent EtherNet/IP client (st-ethernet-ip) against the tests'
// generic adapter: reads the Input assembly and the Identity status with
// Get_Attribute_Single, writes the Output assembly with Set_Attribute_Single,
// tries a short Output write, and prints one JSON line of what it saw.
//   node eip_adapter_check.js <host>
const { Controller } = require("st-ethernet-ip");

(async () => {
    const plc = new Controller(true);
    await plc.connect(process.argv[2], 0, false);
    const input = await plc.getAttributeSingle(0x04, 100, 3);
    const status = await plc.getAttributeSingle(0x01, 1, 5);
    await plc.setAttributeSingle(0x04, 150, 3, Buffer.from([0x11, 0x22, 0x33, 0x44]));
    let shortRefused = false;
    try {
        await plc.setAttributeSingle(0x04, 150, 3, Buffer.from([0x55]));
    } catch (e) {
        shortRefused = true;
    }
    console.log(JSON.stringify({ input: input.toString("hex"), status: status.readUInt16LE(0), shortRefused }));
    await plc.disconnect();
    process.exit(0);
})().catch((e) => {
    console.error(String(e && e.stack ? e.stack : e));
    process.exit(2);
});
