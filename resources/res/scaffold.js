// The scaffold of every embedded page: the translation function over the page's table `assets`,
// the library loader and the address of the program's API. A page defines `assets`, its start
// function and `vloaded` (what needs jQuery Validation), and calls zubal_start from its load event.

var lang = navigator.language || "";

// The program's HTTP API on this machine; its answers carry permissive CORS headers.
var api = "http://127.0.0.1:8081/api/v3/json/";

// The Chinese text of the table when the browser's language is Chinese, else the text itself.
function __(text) {
  if (lang.substring(0, 2) !== "zh") return text;
  if (!Object.prototype.hasOwnProperty.call(assets, text)) {
    console.log("asset", text, "not found.");
    return text;
  }
  return assets[text];
}

// Adds a script ("js") or a style sheet ("css") to the head; any other kind adds nothing.
function loadjscssfile(name, kind, onload) {
  var element;
  if (kind === "js") {
    element = document.createElement("script");
    element.setAttribute("type", "text/javascript");
    element.setAttribute("src", name);
  } else if (kind === "css") {
    element = document.createElement("link");
    element.setAttribute("rel", "stylesheet");
    element.setAttribute("type", "text/css");
    element.setAttribute("href", name);
  } else {
    return;
  }
  if (onload) element.onload = onload;
  document.getElementsByTagName("head")[0].appendChild(element);
}

// Whether the page came from a web server, which serves the libraries under res/ beside it.
function served_over_http() {
  return window.location.protocol.substring(0, 4) === "http";
}

// The libraries beside the page. The start function runs as soon as jQuery is in, before the other
// libraries are known to be ready: it may use jQuery alone; jQuery Validation's load runs vloaded.
function zubal_start(start) {
  if (!served_over_http()) return;
  loadjscssfile("res/jquery-ui.min.css", "css");
  loadjscssfile("res/bootstrap.min.css", "css");
  loadjscssfile("res/jquery.min.js", "js", function () {
    loadjscssfile("res/jquery-ui.min.js", "js");
    loadjscssfile("res/bootstrap.bundle.min.js", "js");
    loadjscssfile("res/jquery.validate.min.js", "js", vloaded);
    start();
  });
  loadjscssfile("res/moment-with-locales.min.js", "js");
  loadjscssfile("res/lodash.min.js", "js");
}

// The scripts strictly one after another, each once the one before has loaded, then `done`.
function zubal_load_in_turn(names, done) {
  if (names.length === 0) {
    done();
    return;
  }
  loadjscssfile(names[0], "js", function () {
    zubal_load_in_turn(names.slice(1), done);
  });
}

// A JSON request to the API: GET without a body, POST with the value as JSON text.
function zubal_json(method, path, value) {
  var request = { url: api + path, type: method, dataType: "json" };
  if (value !== undefined) {
    request.contentType = "application/json";
    request.data = JSON.stringify(value);
  }
  return $.ajax(request);
}

// Ends the page dialog the page is shown in (the dialog binds the element's click).
function zubal_end_dialog() {
  document.getElementById("ButtonOK").click();
}

// The medium names of a flow text "<in>-to-<out>" (option machine_io) and the pages' own kinds.
var flow_kinds = { TapeIn: "reel_in", TapeOut: "reel_out", TubeIn: "tube_in", TubeOut: "tube_out", Tray: "tray" };
var kind_flows = { reel_in: "TapeIn", reel_out: "TapeOut", tube_in: "TubeIn", tube_out: "TubeOut", tray: "Tray" };

// {input, output}: the kinds of the flow text's two media.
function split_flow(text) {
  var parts = String(text).split("-to-");
  return { input: flow_kinds[parts[0]], output: flow_kinds[parts[1]] };
}

function flow_text(input, output) {
  return kind_flows[input] + "-to-" + kind_flows[output];
}
