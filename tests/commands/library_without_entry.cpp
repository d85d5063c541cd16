// A loadable library that exports something, but not ProcessTagRequest: what the
// runner must refuse as a plug-in.
extern "C" __attribute__((visibility("default"))) int NotATagEntry() {
  return 1;
}
