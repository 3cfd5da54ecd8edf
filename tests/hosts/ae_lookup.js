// Runs After Effects expressions in node, as After Effects would at each frame of a
// composition, and counts the frames whose record is not the frame's own.
//   node ae_lookup.js JOB.json
// JOB: {"expressions": {name: text}, "rates": [{"label", "json", "csv"}]}; prints one JSON
// line per rate and time computation: {"rate", "frames", "time", "wrong": {name: count}}.
"use strict";
const fs = require("fs");
const vm = require("vm");

// The ways a host computes the time of frame n (from 0) of a composition at num/den fps.
const TIMES = {
  "n / fps": (n, num, den) => n / (num / den),
  "n * (1 / fps)": (n, num, den) => n * (den / num),
  "n * den / num": (n, num, den) => (n * den) / num,
  // A harsher case: the time rounded to single precision on its way.
  "float(n / fps)": (n, num, den) => Math.fround(n / (num / den)),
};

function parseCsv(text) {
  const lines = text.split(/\r?\n/).filter((line) => line.length > 0);
  return lines.map((line, row) =>
    line.split(",").map((cell) => (row === 0 ? cell : Number(cell))));
}

// footage(name) as After Effects gives it: sourceData of a JSON file, dataValue([col, row])
// of a CSV file (rows from 0, the header row counted or not).
function footageOf(json, csvRows, headerCounted) {
  const rows = headerCounted ? csvRows : csvRows.slice(1);
  return (name) => {
    if (name === "song.json") return { sourceData: json };
    if (name === "song.csv") {
      return {
        dataValue: ([col, row]) => {
          if (!(row >= 0 && row < rows.length && col >= 0 && col < rows[row].length)) {
            throw new Error("dataValue: no cell [" + col + ", " + row + "]");
          }
          return rows[row][col];
        },
      };
    }
    throw new Error("no footage " + name);
  };
}

// The same document with every band of record i holding i, so a wrong record shows.
function tagged(json, csvRows) {
  const tags = JSON.parse(JSON.stringify(json));
  tags.records = tags.records.map((record, i) => record.map(() => i));
  const csv = csvRows.map((cells, row) =>
    row === 0 ? cells : cells.map((cell, col) => (col < 2 ? cell : row - 1)));
  return [tags, csv];
}

function wrongFrames(script, footage, expected, num, den, time) {
  const context = vm.createContext({ footage: footage, time: 0, Math: Math });
  let wrong = 0;
  for (let n = 0; n < expected.length; n++) {
    context.time = time(n, num, den);
    let value;
    try {
      value = script.runInContext(context);
    } catch (error) {
      value = "error: " + error.message;
    }
    if (value !== expected[n]) wrong++;
  }
  return wrong;
}

// A composition at another rate (cnum/cden) than the file's: frame n must get the record
// whose frame holds its time, or the next one when its time lies within a hundredth of a
// frame before that record's start. Counts the frames that get neither.
function wrongAcrossRates(script, footage, num, den, cnum, cden, frames, time) {
  const context = vm.createContext({ footage: footage, time: 0, Math: Math });
  const scale = BigInt(cnum) * BigInt(den);
  let wrong = 0;
  let compared = 0;
  for (let n = 0; ; n++) {
    const product = BigInt(n) * BigInt(cden) * BigInt(num);
    const held = Number(product / scale);
    if (held >= frames - 1) break;
    const fraction = Number(product % scale) / Number(scale);
    context.time = time(n, cnum, cden);
    let value;
    try {
      value = script.runInContext(context);
    } catch (error) {
      value = -1;
    }
    compared++;
    if (!(value === held || (value === held + 1 && fraction >= 0.99))) wrong++;
  }
  return [wrong, compared];
}

function main() {
  const job = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
  const scripts = {};
  for (const [name, text] of Object.entries(job.expressions)) {
    scripts[name] = new vm.Script(text, { filename: name });
  }
  for (const rate of job.rates) {
    const json = JSON.parse(fs.readFileSync(rate.json, "utf8"));
    const csvRows = parseCsv(fs.readFileSync(rate.csv, "utf8"));
    const [tags, tagRows] = tagged(json, csvRows);
    const { num, den } = json.frame_rate;
    const frames = json.records.length;
    const indices = json.records.map((record, i) => i);
    const band1 = json.records.map((record) => record[0]);
    for (const [label, time] of Object.entries(TIMES)) {
      const wrong = {};
      for (const name of Object.keys(scripts)) {
        for (const headerCounted of name.includes("csv") ? [false, true] : [false]) {
          const key = name + (headerCounted ? " (header as row 0)" : "");
          // Wrong records by their tags, then wrong values on the program's own levels.
          wrong[key] = wrongFrames(scripts[name], footageOf(tags, tagRows, headerCounted),
                                   indices, num, den, time);
          wrong[key + ", values"] = wrongFrames(scripts[name],
                                                footageOf(json, csvRows, headerCounted),
                                                band1, num, den, time);
        }
      }
      console.log(JSON.stringify({ rate: rate.label, frames: frames, time: label, wrong: wrong }));
    }
    for (const comp of rate.compositions || []) {
      for (const [label, time] of Object.entries(TIMES)) {
        const wrong = {};
        let compared = 0;
        for (const name of Object.keys(scripts)) {
          if (name === "naive") continue;
          [wrong[name], compared] = wrongAcrossRates(
            scripts[name], footageOf(tags, tagRows, false), num, den, comp.num, comp.den,
            frames, time);
        }
        console.log(JSON.stringify({ rate: rate.label, composition: comp.label,
                                     frames: compared, time: label, wrong: wrong }));
      }
    }
  }
}

main();
