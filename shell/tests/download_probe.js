// Runs inside the page (ORVELLA_TEST_PROBE): saves a small file the way the settings panel
// saves the user file (a blob link with a download name that is not safe as it stands),
// five times, each with its own content ({"format":"probe","save":N}), and logs how each
// save ended.
(async () => {
  if (document.readyState !== "complete") await new Promise((r) => addEventListener("load", r, { once: true }));
  const save = (n) =>
    new Promise((resolve) => {
      addEventListener("orvella:download", (e) => resolve(e.detail && e.detail.result), { once: true });
      const link = document.createElement("a");
      link.href = URL.createObjectURL(new Blob([JSON.stringify({ format: "probe", save: n })], { type: "application/json" }));
      link.download = ".ORV User - a\\b@example.org.orvuser";
      document.body.append(link);
      link.click();
      link.remove();
    });
  console.log("orvella-probe ready");
  for (let n = 1; n <= 5; n++) console.log(`orvella-probe save${n}=` + (await save(n)));
})();
