// The printer's page: paints what the simulator's window model holds (the
// paper, the status rows, the debug box, the menu's texts) and posts the
// user's actions to it. Every word comes from the simulator (view/texts).

import { Api } from "./api.js";
import { Paper } from "./paper.js";

const $ = (id) => document.getElementById(id);

let words = {};
let faults = [];
let state = {};
let memory = null;

// --- Boxes -----------------------------------------------------------------

function ask(question, offered, secret = false) {
  const dialog = $("ask");
  const input = dialog.querySelector("input");
  dialog.querySelector("label span").textContent = question;
  input.type = secret ? "password" : "text";
  input.value = offered;
  dialog.returnValue = "";
  dialog.showModal();
  input.select();
  return new Promise((resolve) => {
    dialog.addEventListener("close", () => resolve(dialog.returnValue === "ok" ? input.value : null), {
      once: true,
    });
  });
}

function notice(text, isError) {
  const dialog = $("notice");
  dialog.classList.toggle("error", isError);
  dialog.querySelector("p").textContent = text;
  if (!dialog.open) dialog.showModal();
}

const api = new Api((wrong) => ask(words[wrong ? "tokenWrong" : "tokenQuestion"], "", true));
const paper = new Paper($("Mem"), api);

// --- What the model holds ----------------------------------------------------

function paintState(s) {
  state = s;
  document.title = s.title;
  $("portRow").textContent = s.port;
  $("portRow").title = s.portDetail;
  $("memoryRow").textContent = s.memory;
  $("memoryRow").style.color = s.memoryColour || "";
  $("faultsRow").textContent = s.faults;
  $("lastRow").textContent = s.last;
  $("lastRow").style.color = s.lastColour || "";
  $("debugBox").checked = s.debug;
  if (s.rows > paper.total) paper.setTotal(s.rows);
}

function paintMemory(m) {
  memory = m;
  const box = $("memoryView").querySelector(".tables");
  const tables = m.sections.map((section) => {
    const table = document.createElement("table");
    const head = table.createTHead().insertRow();
    for (const title of [section.title, ""]) {
      const th = document.createElement("th");
      th.textContent = title;
      head.append(th);
    }
    const body = table.createTBody();
    for (const [label, value] of section.rows) {
      const tr = body.insertRow();
      tr.insertCell().textContent = label;
      tr.insertCell().textContent = value;
    }
    return table;
  });
  box.replaceChildren(...tables);
}

// --- The events --------------------------------------------------------------

async function follow() {
  for (;;) {
    try {
      await api.stream(
        "view/events",
        (name, data) => {
          if (name === "view") paintState(data);
          else if (name === "rows") paper.append(data.from, data.rows, data.total);
          else if (name === "memory") paintMemory(data);
          else if (name === "notice") notice(data.text, data.box === "error");
          else if (name === "skipped") resync();
        },
        () => {
          $("offline").hidden = true;
          resync();
        },
      );
    } catch {
      // Gone, refused or never there: said, and tried again.
    }
    $("offline").hidden = false;
    await new Promise((resolve) => setTimeout(resolve, 2000));
  }
}

async function resync() {
  const { body } = await api.json("view/state");
  if (body.ok) {
    paintState(body);
    paper.reset(body.rows);
  }
}

// --- The user's actions ------------------------------------------------------

async function act(path, body) {
  const answer = await api.post(`view/${path}`, body);
  if (!answer.body.ok) notice(answer.body.error, true);
  return answer.body.ok;
}

async function copy(text) {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // Not a secure context (another machine over plain HTTP): the old way.
    const area = document.createElement("textarea");
    area.value = text;
    document.body.append(area);
    area.select();
    document.execCommand("copy");
    area.remove();
  }
}

async function journalText() {
  const answer = await api.fetch("view/journal");
  return answer.text();
}

async function download() {
  const answer = await api.fetch("view/journal?download=1");
  const url = URL.createObjectURL(await answer.blob());
  const link = document.createElement("a");
  link.href = url;
  link.download = "journal.txt";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

async function addFault(index) {
  const choice = faults[index];
  const numbers = await ask(choice.question, choice.offered);
  if (numbers !== null) await act("fault", { choice: index, numbers });
}

// --- Find --------------------------------------------------------------------

function openFind() {
  $("findBar").hidden = false;
  $("findText").focus();
  $("findText").select();
}

async function findNext(backwards) {
  const needle = $("findText").value;
  if (!needle) return;
  const found = await paper.find(needle, backwards);
  $("findResult").textContent = found ? "" : words.notFound;
}

function closeFind() {
  $("findBar").hidden = true;
  $("findResult").textContent = "";
  paper.clearMatch();
  paper.scroller.focus();
}

// --- The journal's menu ------------------------------------------------------

function item(menu, name, text, run) {
  const button = document.createElement("button");
  button.type = "button";
  button.id = name;
  button.setAttribute("role", "menuitem");
  button.textContent = text;
  button.addEventListener("click", () => {
    closeMenus();
    run();
  });
  menu.append(button);
  return button;
}

function buildMenus() {
  const menu = $("journalMenu");
  const faultMenu = $("faultMenu");
  item(menu, "copySelection", words.copySelection, () => copy(paper.selectedText()));
  item(menu, "copyJournal", words.copyJournal, async () => copy(await journalText()));
  item(menu, "find", words.find, openFind);
  item(menu, "downloadJournal", words.downloadJournal, download);
  menu.append(document.createElement("hr"));
  item(menu, "fiscalMemory", words.fiscalMemory, () => {
    if (memory) paintMemory(memory);
    $("memoryView").showModal();
  });
  const sub = document.createElement("button");
  sub.type = "button";
  sub.id = "faultMenuItem";
  sub.className = "submenu";
  sub.setAttribute("aria-haspopup", "menu");
  sub.textContent = words.faultMenu;
  sub.addEventListener("click", (e) => {
    e.stopPropagation();
    const at = sub.getBoundingClientRect();
    showMenu(faultMenu, at.right - 4, at.top, false);
  });
  menu.append(sub);
  faults.forEach((f, i) => item(faultMenu, f.name, f.text, () => addFault(i)));
  faultMenu.append(document.createElement("hr"));
  item(faultMenu, "clearFaults", "", () => act("clearFaults"));
}

function showMenu(menu, x, y, closeOthers = true) {
  if (closeOthers) closeMenus();
  if (menu === $("journalMenu")) {
    $("copySelection").disabled = paper.selectedText() === "";
  }
  const clear = $("clearFaults");
  clear.textContent = state.clearFaults;
  clear.disabled = !state.clearFaultsEnabled;
  menu.hidden = false;
  const box = menu.getBoundingClientRect();
  menu.style.left = `${Math.max(0, Math.min(x, innerWidth - box.width))}px`;
  menu.style.top = `${Math.max(0, Math.min(y, innerHeight - box.height))}px`;
  menu.querySelector("button:not(:disabled)")?.focus();
}

function closeMenus() {
  $("journalMenu").hidden = true;
  $("faultMenu").hidden = true;
}

// --- Start -------------------------------------------------------------------

function label() {
  $("Guardar").textContent = words.save;
  $("debugLabel").querySelector("span").textContent = words.debug;
  $("menuButton").textContent = words.menu;
  $("follow").textContent = words.follow;
  $("findText").placeholder = words.findPlaceholder;
  $("findPrevious").textContent = words.findPrevious;
  $("findNext").textContent = words.findNext;
  $("findClose").textContent = words.findClose;
  $("offline").textContent = words.offline;
  $("memoryView").querySelector("h1").textContent = words.memoryTitle;
  $("memoryView").querySelector("button").textContent = words.close;
  const [cancel, ok] = $("ask").querySelectorAll("button");
  cancel.textContent = words.cancel;
  ok.textContent = words.accept;
  $("notice").querySelector("button").textContent = words.accept;
}

function wire() {
  $("Guardar").addEventListener("click", () => act("save"));
  $("debugBox").addEventListener("change", (e) => act("debug", { on: e.target.checked }));
  $("menuButton").addEventListener("click", (e) => {
    e.stopPropagation();
    const at = e.currentTarget.getBoundingClientRect();
    showMenu($("journalMenu"), at.left, at.top - 4 - $("journalMenu").offsetHeight);
  });
  $("Mem").addEventListener("contextmenu", (e) => {
    e.preventDefault();
    showMenu($("journalMenu"), e.clientX, e.clientY);
  });
  document.addEventListener("click", (e) => {
    if (!e.target.closest(".menu")) closeMenus();
  });
  document.addEventListener("keydown", (e) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "f") {
      e.preventDefault();
      openFind();
    } else if (e.key === "F3") {
      e.preventDefault();
      if ($("findBar").hidden) openFind();
      else findNext(e.shiftKey);
    } else if (e.key === "Escape") {
      if (!$("journalMenu").hidden || !$("faultMenu").hidden) closeMenus();
      else if (!$("findBar").hidden && !document.querySelector("dialog[open]")) closeFind();
    }
  });
  $("findBar").addEventListener("submit", (e) => {
    e.preventDefault();
    findNext(false);
  });
  $("findText").addEventListener("keydown", (e) => {
    if (e.key === "Enter" && e.shiftKey) {
      e.preventDefault();
      findNext(true);
    }
  });
  $("findText").addEventListener("input", () => paper.clearMatch());
  $("findPrevious").addEventListener("click", () => findNext(true));
  $("findClose").addEventListener("click", closeFind);
}

async function start() {
  const { body } = await api.json("view/texts");
  words = body.words;
  faults = body.faults;
  document.title = body.title;
  label();
  buildMenus();
  wire();
  follow();
}

start();
