// A tiny HTTP server on 127.0.0.1 for the smoke test: "/echo" answers what it received,
// "/slow" never answers (for cancelling), "/seen" lists the paths requested before. It sends no CORS headers, like most radio
// servers. Prints its port on stdout.
const http = require("http");

const seen = [];
const big = "x".repeat(600 * 1024);
const server = http.createServer((req, res) => {
  if (req.url.startsWith("/seen")) return res.end(JSON.stringify(seen));
  seen.push(req.url);
  if (req.url.startsWith("/slow")) return;
  if (req.url.startsWith("/big")) return res.end(big);
  let body = "";
  req.setEncoding("utf8");
  req.on("data", (chunk) => (body += chunk));
  req.on("end", () => {
    res.setHeader("X-Echo", "yes");
    res.setHeader("Content-Type", "application/json");
    res.end(JSON.stringify({ method: req.method, url: req.url, headers: req.headers, body }));
  });
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
