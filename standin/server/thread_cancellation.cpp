#include "thread_cancellation.h"

#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__)
#define CFX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CFX_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(CFX_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace cfxstandin {

void CancelCallingThread() {
  // Deferred cancellation acts at the next cancellation point, here and now.
  ::pthread_cancel(::pthread_self());
#if defined(CFX_ADDRESS_SANITIZER)
  __asan_handle_no_return();
#endif
  ::pthread_testcancel();
}

}  // namespace cfxstandin
