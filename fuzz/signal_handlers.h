// The handlers of the signals that end a run, kept and put back: the tool
// takes them over while it writes a temporary file (to remove it), and one
// of them is libFuzzer's own time limit (SIGALRM).

#ifndef FUZZ_SIGNAL_HANDLERS_H
#define FUZZ_SIGNAL_HANDLERS_H

#include <signal.h>

#include <cstddef>
#include <iterator>

class Handlers {
public:
    Handlers() {
        for (std::size_t i = 0; i < std::size(signals); ++i)
            sigaction(signals[i], nullptr, &saved_[i]);
    }
    ~Handlers() {
        for (std::size_t i = 0; i < std::size(signals); ++i)
            sigaction(signals[i], &saved_[i], nullptr);
    }
    Handlers(const Handlers&) = delete;
    Handlers& operator=(const Handlers&) = delete;
    Handlers(Handlers&&) = delete;
    Handlers& operator=(Handlers&&) = delete;

private:
    static constexpr int signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGXFSZ,
                                      SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};
    struct sigaction saved_[std::size(signals)]{};
};

#endif
