// The window's content, the page's viewport, opens at 1100 x 750 with no scrolling.
t.equal([innerWidth, innerHeight], [1100, 750], "viewport size");
t.equal(document.documentElement.scrollHeight, 750, "the page fits without scrolling");
