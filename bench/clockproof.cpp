// clockproof: checks the pacing clock, computed without floating point,
// against the float arithmetic that defines it for every count a 32-bit
// millisecond counter can give, on all processors at once. Prints the first
// count where they differ, or that they agree.
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "app/app.h"
#include "defined_clock.h"

int main()
{
    const int64_t end = int64_t(1) << 32;
    unsigned workers = std::thread::hardware_concurrency();
    if (workers == 0)
        workers = 1;
    std::vector<int64_t> firstDifference(workers, -1);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; w++) {
        threads.emplace_back([w, workers, end, &firstDifference] {
            int64_t from = end / workers * w, to = w + 1 == workers ? end : end / workers * (w + 1);
            for (int64_t t = from; t < to; t++) {
                double a = clockAt(t), b = definedClock(t);
                if (memcmp(&a, &b, sizeof a) != 0) {
                    firstDifference[w] = t;
                    return;
                }
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (int64_t t : firstDifference) {
        if (t >= 0) {
            std::printf("clockproof: the clock differs at %lld ms: %.17g, defined %.17g\n",
                        static_cast<long long>(t), clockAt(t), definedClock(t));
            return 1;
        }
    }
    std::printf("clockproof: the clock equals the float arithmetic to the bit at all %lld counts\n",
                static_cast<long long>(end));
    return 0;
}
