// Driven by show_in_folder.sh: an export, then "Show in Folder" in its notice. The file manager
// on the test's bus is asked to show the written file; the notice reports no failure.
const path = `${t.tmp}/shown in folder.png`;
await t.exportPng(path);
const action = [...document.querySelectorAll(".export-toast button")].find((b) => b.textContent === "Show in Folder");
t.check(action, "the notice offers Show in Folder");
action?.click();
t.log("asked", path);
await t.sleep(1500);
t.equal(document.querySelector(".export-toast__problem"), null, "no failure in the notice");
