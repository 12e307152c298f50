// Delivers files dropped from other applications to the page as a DOM "drop" event, the way a
// browser would: on the element under the pointer, with real File objects in dataTransfer.files.
// Evaluated by the host, in a script world of its own, as a function of (x, y, files) where each
// file is {name, type, size, url} and url serves its contents once.
async (x, y, files) => {
  const target = document.elementFromPoint(x, y) || document.body;
  const transfer = new DataTransfer();
  for (const file of files) {
    let blob;
    let type = file.type;
    try {
      const response = await fetch(file.url);
      if (!response.ok) continue;
      // A picture the host converted for the web view (HEIC) is typed as what it became.
      const served = response.headers.get("Content-Type");
      if (served && served !== "application/octet-stream") type = served;
      blob = await response.blob();
    } catch {
      continue;
    }
    transfer.items.add(new File([blob], file.name, { type }));
  }
  target.dispatchEvent(
    new DragEvent("drop", {
      bubbles: true,
      cancelable: true,
      composed: true,
      clientX: x,
      clientY: y,
      dataTransfer: transfer,
    }),
  );
  return transfer.files.length;
}
