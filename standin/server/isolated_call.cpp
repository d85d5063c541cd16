#include "isolated_call.h"

#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <new>
#include <optional>

#include "child_process.h"
#include "faulty_request.h"

namespace cfxstandin {
namespace {

// The child's progress, in a page shared with the parent: written at the start of
// every server operation, read once the child has ended. A message per operation
// would cost a system call per cell; a store costs nothing.
struct SharedProgress {
  std::atomic<int> operation{0};
  std::atomic<long long> number{0};
};
static_assert(std::atomic<long long>::is_always_lock_free, "the page is shared between processes");

class SharedPage {
 public:
  SharedPage() {
    void* page = ::mmap(nullptr, sizeof(SharedProgress), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) throw std::bad_alloc();
    progress_ = new (page) SharedProgress();
  }
  SharedPage(const SharedPage&) = delete;
  SharedPage& operator=(const SharedPage&) = delete;
  ~SharedPage() { ::munmap(progress_, sizeof(SharedProgress)); }
  SharedProgress& progress() { return *progress_; }

 private:
  SharedProgress* progress_;
};

// Messages from the child: "L" once the library is loaded, or "E" with the load
// error's kind and message; then "V" name NUL value, "D" line, and last "R" with the
// outcome's kind, title, diagnostic and whether the report was handed back, each
// field after a NUL. No text that crosses the server boundary holds a NUL.
std::string OutputMessage(const PageOutput& item) {
  if (item.kind == PageOutput::Kind::kVariable) return "V" + item.name + '\0' + item.text;
  return "D" + item.text;
}

std::string OutcomeMessage(const TagCallOutcome& outcome) {
  return "R" + std::to_string(static_cast<int>(outcome.kind)) + '\0' + outcome.title + '\0' +
         outcome.diagnostic + '\0' + (outcome.handed_back ? "1" : "0") + '\0' + outcome.broken_rule;
}

std::vector<std::string> Fields(const std::string& message) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 1; i < message.size(); ++i) {
    if (message[i] == '\0') {
      fields.emplace_back();
    } else {
      fields.back() += message[i];
    }
  }
  return fields;
}

// Reads the child's messages; true when the outcome came.
bool ReadMessages(const std::vector<std::string>& messages, IsolatedCallResult& result) {
  bool returned = false;
  for (const std::string& message : messages) {
    if (message.empty()) continue;
    const std::vector<std::string> fields = Fields(message);
    if (message[0] == 'V' && fields.size() == 2) {
      result.output.push_back(PageOutput{PageOutput::Kind::kVariable, fields[0], fields[1]});
    } else if (message[0] == 'D') {
      result.output.push_back(PageOutput{PageOutput::Kind::kDebugLine, std::string(), fields[0]});
    } else if (message[0] == 'L' && fields.size() == 1) {
      result.loaded = true;
    } else if (message[0] == 'E' && fields.size() == 2) {
      result.load_error_kind = static_cast<PluginLoadError::Kind>(std::stoi(fields[0]));
      result.load_error = fields[1];
      result.kind = IsolatedCallResult::Kind::kNotLoaded;
    } else if (message[0] == 'R' && fields.size() == 5) {
      result.outcome.kind = static_cast<TagCallOutcome::Kind>(std::stoi(fields[0]));
      result.outcome.title = fields[1];
      result.outcome.diagnostic = fields[2];
      result.outcome.handed_back = fields[3] == "1";
      result.outcome.broken_rule = fields[4];
      returned = true;
    }
  }
  return returned;
}

}  // namespace

IsolatedCallResult CallInChild(StandinRequest& request, const std::string& plugin_path,
                               std::chrono::milliseconds timeout, int output_fd, int stop_fd) {
  SharedPage page;
  SharedProgress& progress = page.progress();
  ChildOptions options;
  options.timeout = timeout;
  options.output_fd = output_fd;
  options.stop_fd = stop_fd;
  options.end_every_descendant = true;

  const ChildResult child = RunInChild(
      [&](ChildChannel& channel) {
        std::optional<PluginLibrary> plugin;
        try {
          plugin.emplace(plugin_path);
        } catch (const PluginLoadError& error) {
          channel.Send("E" + std::to_string(static_cast<int>(error.kind())) + '\0' + error.what());
          return 0;
        }
        channel.Send("L");
        // Before each operation, what the plug-in sent so far goes to the parent, so
        // that it survives a crash later in the call.
        std::size_t sent = 0;
        auto send_output = [&] {
          for (; sent < request.output().size(); ++sent) {
            channel.Send(OutputMessage(request.output()[sent]));
          }
        };
        FaultyRequest watched(request);
        watched.SetOperationHook([&](Operation operation, long long number) {
          progress.operation.store(static_cast<int>(operation), std::memory_order_relaxed);
          progress.number.store(number, std::memory_order_relaxed);
          send_output();
        });
        const TagCallOutcome outcome = watched.Call(plugin->entry());
        send_output();
        channel.Send(OutcomeMessage(outcome));
        return 0;
      },
      options);

  IsolatedCallResult result;
  result.child_end = DescribeChildEnd(child);
  result.reached_every_descendant = child.reached_every_descendant;
  const bool returned = ReadMessages(child.messages, result);
  if (result.kind == IsolatedCallResult::Kind::kNotLoaded) return result;
  result.last_operation = static_cast<Operation>(progress.operation.load());
  result.last_operation_number = progress.number.load();
  switch (child.kind) {
    case ChildResult::Kind::kExited:
      result.kind = returned && child.exit_status == 0 ? IsolatedCallResult::Kind::kReturned
                                                       : IsolatedCallResult::Kind::kEndedProcess;
      break;
    case ChildResult::Kind::kSignaled:
      result.kind = IsolatedCallResult::Kind::kSignaled;
      break;
    case ChildResult::Kind::kTimedOut:
      result.kind = IsolatedCallResult::Kind::kTimedOut;
      break;
    case ChildResult::Kind::kStopped:
      result.kind = IsolatedCallResult::Kind::kStopped;
      break;
    case ChildResult::Kind::kCannotStart:
      result.kind = IsolatedCallResult::Kind::kCannotStart;
      break;
  }
  return result;
}

std::string DescribeLastOperation(const IsolatedCallResult& result) {
  if (result.last_operation_number == 0) return "no server call";
  return std::string(OperationName(result.last_operation)) + ", server call " +
         std::to_string(result.last_operation_number) + " of the call";
}

}  // namespace cfxstandin
