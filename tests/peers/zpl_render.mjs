// An independent ZPL renderer (npm zpl-renderer-js) for the label tests: it
// draws one ZPL label as a PNG.
//
//   node zpl_render.mjs <npm folder> <zpl file> <png file> <width mm> <height mm> <dots per mm>
//
// Exits non-zero, with the reason on standard error, when the label cannot be
// drawn.
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";

const [npmDir, zplFile, pngFile, widthMm, heightMm, dpmm] = process.argv.slice(2);
const require = createRequire(path.join(npmDir, "package.json"));
const { ready } = require("zpl-renderer-js");
const { api } = await ready;
const png = await api.zplToBase64Async(fs.readFileSync(zplFile, "utf8"), Number(widthMm), Number(heightMm),
                                       Number(dpmm));
fs.writeFileSync(pngFile, Buffer.from(png, "base64"));
