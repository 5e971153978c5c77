// st-ethernet-ip's readTagGroup over Tag_0..Tag_<n-1> against the Logix
// benchmark's server, for <seconds>; prints the group reads per second.
//   node logix_read_baseline.js <host> <n> <seconds>
const { Controller, Tag, TagGroup } = require("st-ethernet-ip");

(async () => {
    const [host, n, seconds] = [process.argv[2], Number(process.argv[3]), Number(process.argv[4])];
    const plc = new Controller(true);
    await plc.connect(host, 0, false);
    const group = new TagGroup();
    for (let i = 0; i < n; ++i)
        group.add(new Tag(`Tag_${i}`));
    await plc.readTagGroup(group);
    let cycles = 0;
    const t0 = process.hrtime.bigint();
    const end = t0 + BigInt(Math.round(seconds * 1e9));
    while (process.hrtime.bigint() < end) {
        await plc.readTagGroup(group);
        ++cycles;
    }
    const dt = Number(process.hrtime.bigint() - t0) / 1e9;
    console.log((cycles / dt).toFixed(1));
    await plc.disconnect();
    process.exit(0);
})().catch((e) => {
    console.error(String(e));
    process.exit(2);
});
