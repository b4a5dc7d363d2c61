// The report's fixed style and script. The script is the page's only one:
// the Content-Security-Policy names it by its digest, so nothing else that
// found its way into the page could run, and no fetch of any kind is
// allowed.
#include "output/html_report.h"

namespace tarnwick {

// Holds the stylesheet and script of the HTML report as raw strings, which depend on the same
// markup. Opening a `details.file` section makes `fill` clone its direct child `template` and then
// remove it, so a second opening adds nothing. `toggle` events do not bubble, hence the capturing
// listener on the document. `reveal` runs at load and on each hash change: for `#f3-L10` it fills
// `f3` first, since the line's element may still sit in the template, where `getElementById`
// cannot find it. Line numbers come from a CSS counter on `.l`; the 280em chunk placeholder equals
// 200 lines of 1.4em.
const std::string_view kReportStyle = R"css(
:root { color-scheme: light; --fg: #1f2328; --muted: #59636e; --line: #d1d9e0; --hit: #fff0a8; --hit-edge: #d4a72c;
  --note: #fff8e1; --bar: #4f6fad; --hot: #cf222e; --warm: #bc4c00; --clean: #1a7f37; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.45 system-ui, sans-serif; color: var(--fg); background: #fff; }
header, main { max-width: 1200px; margin: 0 auto; padding: 0 20px; }
header { padding-top: 16px; }
h1 { font-size: 24px; margin: 0 0 4px; }
h2 { font-size: 20px; margin: 28px 0 10px; border-bottom: 1px solid var(--line); padding-bottom: 4px; }
nav a { margin-right: 14px; }
a { color: #0550ae; }
code, pre { font: 13px/1.4 ui-monospace, monospace; }
.muted, .generated { color: var(--muted); }
.esc { color: #fff; background: #8250df; border-radius: 3px; padding: 0 2px; }
.totals { display: flex; flex-wrap: wrap; gap: 10px; margin: 0 0 12px; }
.total { border: 1px solid var(--line); border-radius: 6px; padding: 6px 12px; min-width: 150px; }
.total .label { display: block; color: var(--muted); font-size: 13px; }
.total .value { display: block; font-size: 22px; font-weight: 600; }
.baseline { border-left: 4px solid var(--bar); padding: 4px 10px; background: #f6f8fa; }
svg.chart { display: block; max-width: 100%; height: auto; margin: 8px 0; }
svg.chart text { font: 13px system-ui, sans-serif; fill: var(--fg); }
svg.chart rect { fill: var(--bar); }
table { border-collapse: collapse; }
th, td { text-align: left; padding: 3px 10px; border-bottom: 1px solid var(--line); }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; }
ul.tree, ul.tree ul { list-style: none; margin: 0; padding: 0; }
ul.tree ul { padding-left: 18px; }
.row { display: grid; grid-template-columns: minmax(200px, 1fr) 80px 70px 90px 100px 160px; align-items: center;
  gap: 6px; padding: 1px 0; }
.row.head { font-weight: 600; color: var(--muted); border-bottom: 1px solid var(--line); }
.row > span:not(.name) { text-align: right; font-variant-numeric: tabular-nums; }
ul.tree summary { display: block; list-style: none; cursor: pointer; }
ul.tree summary::-webkit-details-marker { display: none; }
ul.tree .name { padding-left: 16px; }
ul.tree summary .name::before { content: "\25B8"; display: inline-block; width: 16px; margin-left: -16px; }
ul.tree details[open] > summary .name::before { content: "\25BE"; }
meter::-webkit-meter-optimum-value { background: var(--bar); }
.name { overflow-wrap: anywhere; }
meter { width: 100%; height: 12px; }
.hot { color: var(--hot); font-weight: 600; }
.warm { color: var(--warm); }
.clean { color: var(--clean); }
details.file { border: 1px solid var(--line); border-radius: 6px; margin: 6px 0; }
details.file > summary { padding: 6px 10px; cursor: pointer; background: #f6f8fa; }
details.file[open] > summary { border-bottom: 1px solid var(--line); }
details.file > summary .count { color: var(--muted); margin-left: 8px; }
ul.findings { margin: 6px 0; padding: 0 12px 0 30px; }
ul.findings li { margin: 2px 0; }
a.code { font: 600 13px ui-monospace, monospace; }
.noqa { display: block; color: var(--muted); }
.noqa code { background: #f6f8fa; padding: 0 4px; white-space: pre-wrap; }
pre.src { margin: 0; overflow-x: auto; padding: 4px 0; }
pre.src .chunk { display: block; content-visibility: auto; contain-intrinsic-block-size: auto 280em; }
pre.src .chunk.last { content-visibility: visible; }
pre.src .l { display: block; white-space: pre; counter-increment: line; line-height: 1.4em; }
pre.src .l::before { content: counter(line); display: inline-block; width: 5em; padding-right: 12px;
  text-align: right; color: var(--muted); user-select: none; }
pre.src .l.target { background: #ddf4ff; }
pre.src mark { background: var(--hit); border-bottom: 2px solid var(--hit-edge); }
pre.src mark.pt { background: none; border: 0; color: var(--hot); user-select: none; }
pre.src .note { display: block; white-space: pre-wrap; margin: 1px 0 3px calc(5em + 12px); padding: 2px 8px;
  background: var(--note); border-left: 3px solid var(--hit-edge); font-family: system-ui, sans-serif; }
details.rule { border-top: 1px solid var(--line); padding: 4px 0; }
details.rule > summary { cursor: pointer; font-weight: 600; }
details.rule > summary .muted { font-weight: normal; margin-left: 8px; }
details.rule pre { background: #f6f8fa; padding: 8px; overflow-x: auto; }
)css";

// Source sections are HTML templates, made part of the page only when
// opened (from their summary, or by a link to them or one of their lines),
// so a report of thousands of files opens as fast as one of a few. Rule
// pages and directories are collapsed sections that a link opens.
const std::string_view kReportScript = R"js(
"use strict";
function fill(file) {
  const template = file.querySelector(":scope > template");
  if (template) {
    file.appendChild(template.content.cloneNode(true));
    template.remove();
  }
}
document.addEventListener("toggle", (event) => {
  if (event.target.matches && event.target.matches("details.file") && event.target.open) fill(event.target);
}, true);
// A link to a line fills its file first; whatever it leads to is shown
// with every collapsed section around it opened.
function reveal() {
  const id = location.hash.slice(1);
  const line = /^(f[0-9]+)-L[0-9]+$/.exec(id);
  if (line && document.getElementById(line[1])) fill(document.getElementById(line[1]));
  const target = id && document.getElementById(id);
  if (!target) return;
  for (let node = target; node; node = node.parentElement) if (node.tagName === "DETAILS") node.open = true;
  // A line filled in after the link was followed is no :target; mark it.
  for (const old of document.querySelectorAll(".target")) old.classList.remove("target");
  target.classList.add("target");
  target.scrollIntoView({ block: "center" });
}
window.addEventListener("hashchange", reveal);
reveal();
)js";

}  // namespace tarnwick
