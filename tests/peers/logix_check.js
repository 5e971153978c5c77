// An independent EtherNet/IP client (st-ethernet-ip) against the Logix
// tests' server: reads Counter and Speed one by one and as a group, writes
// Counter, and prints one JSON line of what it saw.
//   node logix_check.js <host>
const { Controller, Tag, TagGroup } = require("st-ethernet-ip");

(async () => {
    const plc = new Controller(true);
    await plc.connect(process.argv[2], 0, false);
    const counter = new Tag("Counter");
    const speed = new Tag("Speed");
    await plc.readTag(counter);
    await plc.readTag(speed);
    const first = { counter: counter.value, speed: speed.value };
    const group = new TagGroup();
    const a = new Tag("Counter");
    const b = new Tag("Speed");
    group.add(a);
    group.add(b);
    await plc.readTagGroup(group);
    counter.value = 77;
    await plc.writeTag(counter);
    console.log(JSON.stringify({ first, group: { counter: a.value, speed: b.value } }));
    await plc.disconnect();
    process.exit(0);
})().catch((e) => {
    console.error(String(e && e.stack ? e.stack : e));
    process.exit(2);
});
