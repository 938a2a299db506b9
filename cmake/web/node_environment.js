// Linked before a test program of the web build run by node: its getenv sees node's environment,
// as a native test sees its own (emscripten's default environment is a fixed one).
Module['preRun'] = (Module['preRun'] || []).concat(function () {
  Object.assign(ENV, process.env);
});
