// The start of every walk: the page is up, nothing asked of it. What a walk runs beyond this is
// what its action costs.
await t.waitFor(() => document.querySelector(".file-drop"), "the drop zone");
