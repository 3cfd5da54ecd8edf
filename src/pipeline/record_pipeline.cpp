#include "record_pipeline.h"

#include <algorithm>
#include <new>
#include <utility>

#include "interruption.h"
#include "threads.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kSlotsPerWorker = 2;

std::uint64_t chunk_count(const PipelineShape& shape) {
    return (shape.count + shape.chunk_records - 1) / shape.chunk_records;
}

std::uint32_t records_in(const PipelineShape& shape, std::uint64_t chunk) {
    const std::uint64_t first = chunk * shape.chunk_records;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(shape.chunk_records, shape.count - first));
}

// The sink's flushes, at least every kFlushInterval.
class FlushClock {
public:
    explicit FlushClock(RecordSink& sink) : sink_(sink), last_(Clock::now()) {}

    bool due() const { return Clock::now() - last_ >= kFlushInterval; }
    std::chrono::milliseconds left() const {
        const auto passed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_);
        return passed >= kFlushInterval ? std::chrono::milliseconds(0) : kFlushInterval - passed;
    }
    bool flush() {
        last_ = Clock::now();
        return sink_.flush();
    }
    bool flush_if_due() { return !due() || flush(); }
    std::string error() const { return sink_.error(); }

private:
    RecordSink& sink_;
    Clock::time_point last_;
};

// Hands the good rows of chunk `chunk` to the sink. On a failure sets `error` and returns
// false; a producer's failure first flushes the records before it.
bool deliver(const PipelineShape& shape, std::uint64_t chunk, const float* rows, std::uint32_t good,
             const std::string& producer_error, RecordSink& sink, FlushClock& clock,
             std::string& error) {
    const std::uint64_t first = chunk * shape.chunk_records;
    for (std::uint32_t i = 0; i < good; ++i) {
        if (!sink.take(first + i, rows + std::size_t(i) * shape.width)) {
            error = sink.error();
            return false;
        }
    }
    if (good < records_in(shape, chunk)) {
        error = clock.flush() ? producer_error : sink.error();
        return false;
    }
    if (!clock.flush_if_due()) {
        error = sink.error();
        return false;
    }
    return true;
}

std::uint32_t produce_guarded(RecordProducer& producer, std::uint64_t first, std::uint32_t count,
                              float* rows, std::string& error) {
    try {
        const std::uint32_t good = producer.produce(first, count, rows);
        if (good < count) error = producer.error();
        return good;
    } catch (const std::bad_alloc&) {
        error = "Error: out of memory.";
        return 0;
    }
}

// A signal ends every pass after the chunk in hand (interruption.h).
bool interrupted(std::string& error) {
    const int signal = interruption();
    if (signal != 0) error = interruption_line(signal);
    return signal != 0;
}

bool run_inline(const PipelineShape& shape, RecordProducer& producer, RecordSink& sink,
                std::string& error, const PipelineProgress& progress) {
    std::vector<float> rows(std::size_t(shape.chunk_records) * shape.width);
    FlushClock clock(sink);
    const std::uint64_t chunks = chunk_count(shape);
    for (std::uint64_t c = 0; c < chunks; ++c) {
        const std::uint32_t n = records_in(shape, c);
        std::string producer_error;
        const std::uint32_t good =
            produce_guarded(producer, c * shape.chunk_records, n, rows.data(), producer_error);
        if (!deliver(shape, c, rows.data(), good, producer_error, sink, clock, error)) {
            return false;
        }
        if (interrupted(error)) return false;
        if (progress) progress(c * shape.chunk_records + n, shape.count);
    }
    if (!clock.flush()) {
        error = sink.error();
        return false;
    }
    return true;
}

struct Slot {
    std::vector<float> rows;
    std::uint64_t chunk = 0;
    std::uint32_t good = 0;
    std::string error;
    bool busy = false;   // claimed for `chunk`, until the sink frees it
    bool ready = false;  // `chunk`'s rows are in
};

// The slots between the workers and the sink. Chunk c goes into slot c % slots; a worker
// claims the next chunk only once the sink has freed that chunk's slot, and claims none
// past a chunk that failed. A chunk that finds its slot still held, or a slot that holds
// another chunk than the one the sink waits for, breaks the ring: the run ends with an
// error instead of waiting for ever or handing on rows written over.
class Ring {
public:
    Ring(const PipelineShape& shape, std::size_t slots) : shape_(shape), slots_(slots) {
        for (Slot& slot : slots_) slot.rows.resize(std::size_t(shape.chunk_records) * shape.width);
        limit_ = chunk_count(shape);
    }

    // A worker's loop: claims chunks and fills their slots until none is left or stop().
    void work(RecordProducer& producer) {
        for (;;) {
            std::uint64_t c;
            Slot* slot;
            {
                MutexLock lock(mutex_);
                while (!stop_ && next_ < limit_ && next_ >= consumed_ + slots_.size()) {
                    freed_.wait(mutex_);
                }
                if (stop_ || next_ >= limit_) return;
                c = next_++;
                slot = &slots_[c % slots_.size()];
                if (slot->busy) {
                    break_ring(c, slot->chunk);
                    return;
                }
                slot->busy = true;
                slot->chunk = c;
            }
            const std::uint32_t n = records_in(shape_, c);
            std::string error;
            const std::uint32_t good =
                produce_guarded(producer, c * shape_.chunk_records, n, slot->rows.data(), error);
            {
                MutexLock lock(mutex_);
                slot->good = good;
                slot->error = std::move(error);
                slot->ready = true;
                if (good < n) limit_ = std::min(limit_, c + 1);
            }
            filled_.notify_one();  // only the sink waits for it
        }
    }

    // The sink's side: waits for chunk c, flushing whenever a flush falls due meanwhile.
    // Null, with `error` set, when such a flush failed or the ring broke.
    Slot* wait_for(std::uint64_t c, FlushClock& clock, std::string& error) {
        Slot& slot = slots_[c % slots_.size()];
        for (;;) {
            {
                MutexLock lock(mutex_);
                for (;;) {
                    if (slot.busy && slot.chunk != c) break_ring(slot.chunk, c);
                    if (!broken_.empty()) {
                        error = broken_;
                        return nullptr;
                    }
                    if (slot.ready) return &slot;
                    if (!filled_.wait_for(mutex_, clock.left()) && clock.due()) break;
                }
            }
            if (!clock.flush()) {
                error = clock.error();
                return nullptr;
            }
        }
    }

    void release(std::uint64_t c) {
        {
            MutexLock lock(mutex_);
            Slot& slot = slots_[c % slots_.size()];
            slot.busy = false;
            slot.ready = false;
            consumed_ = c + 1;
        }
        freed_.notify_one();  // one more chunk can be claimed
    }

    void stop() {
        {
            MutexLock lock(mutex_);
            stop_ = true;
        }
        freed_.notify_all();
    }

private:
    // Called with the mutex held: chunk `late` came to the slot of chunk `held`, which the
    // sink has not freed or is waiting for. Stops the workers and wakes the sink.
    void break_ring(std::uint64_t late, std::uint64_t held) {
        if (broken_.empty()) {
            broken_ = "Error: internal fault: chunk " + std::to_string(late) +
                      " of the worker threads overtook chunk " + std::to_string(held) + ".";
        }
        stop_ = true;
        freed_.notify_all();
        filled_.notify_all();
    }

    const PipelineShape shape_;
    std::vector<Slot> slots_;
    Mutex mutex_;
    Condition filled_;            // a slot got its chunk, or the ring broke
    Condition freed_;             // the sink freed a slot, or stop
    std::uint64_t next_ = 0;      // the next chunk to claim
    std::uint64_t consumed_ = 0;  // chunks the sink is done with
    std::uint64_t limit_ = 0;     // no chunk from here on is claimed
    bool stop_ = false;
    std::string broken_;  // the error line once a chunk overtook another
};

// The worker threads over a ring; stops and joins them when it goes.
class Workers {
public:
    Workers(Ring& ring, const std::vector<std::unique_ptr<RecordProducer>>& producers)
        : ring_(ring) {
        // Room for every thread first: once one runs, nothing here may throw, or no stop()
        // would reach it and joining it would wait for ever.
        threads_.reserve(producers.size());
        for (const std::unique_ptr<RecordProducer>& producer : producers) {
            RecordProducer* p = producer.get();
            std::unique_ptr<Thread> thread;
            try {
                thread = std::make_unique<Thread>([this, p] { ring_.work(*p); });
            } catch (const std::bad_alloc&) {
                break;  // out of memory: the threads started so far do the work
            }
            if (thread->started()) threads_.push_back(std::move(thread));
        }
    }
    ~Workers() {
        ring_.stop();
        threads_.clear();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    std::size_t count() const { return threads_.size(); }

private:
    Ring& ring_;
    std::vector<std::unique_ptr<Thread>> threads_;
};

}  // namespace

bool run_pipeline(const PipelineShape& shape,
                  const std::vector<std::unique_ptr<RecordProducer>>& producers, RecordSink& sink,
                  std::string& error, const PipelineProgress& progress) {
    error.clear();
    if (producers.size() < 2 || chunk_count(shape) < 2) {
        return run_inline(shape, *producers.front(), sink, error, progress);
    }

    Ring ring(shape, kSlotsPerWorker * producers.size());
    FlushClock clock(sink);
    {
        Workers workers(ring, producers);
        if (workers.count() == 0) {
            // No thread could be started: the first producer works on this thread.
            return run_inline(shape, *producers.front(), sink, error, progress);
        }
        const std::uint64_t chunks = chunk_count(shape);
        for (std::uint64_t c = 0; c < chunks; ++c) {
            Slot* slot = ring.wait_for(c, clock, error);
            if (!slot) return false;
            if (!deliver(shape, c, slot->rows.data(), slot->good, slot->error, sink, clock,
                         error)) {
                return false;
            }
            ring.release(c);
            if (interrupted(error)) return false;
            if (progress) progress(c * shape.chunk_records + records_in(shape, c), shape.count);
        }
    }
    if (!clock.flush()) {
        error = sink.error();
        return false;
    }
    return true;
}
