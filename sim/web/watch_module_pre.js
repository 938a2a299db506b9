// Before the watch module starts: where its embedded resources are, for the string tables and
// the interface layout (the watch reads KESTRAVA_RESOURCES as on Linux).
Module.preRun = (Module.preRun || []).concat([() => {
  ENV.KESTRAVA_RESOURCES = '/kestrava/resources';
}]);
