// A library that exports ProcessTagRequest as data, not as a function: calling it
// would jump into the data, so the runner must refuse it as a plug-in.
extern "C" {
__attribute__((visibility("default"))) int ProcessTagRequest = 1;
}
