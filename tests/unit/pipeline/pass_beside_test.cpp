// A pass beside the others: it runs on a copy of the reader (the original stays where it
// is), its result and failure line come back on wait(); without a copy it does not start.
#include "pass_beside.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"
#include "failing_source.h"
#include "wave_builder.h"

namespace {

using testsupport::FailingSource;

// Reads the whole recording: true when every frame came.
bool read_all(SampleReader& reader, std::string& error) {
    std::vector<double> samples(reader.sample_frames());
    if (reader.read(samples.data(), samples.size()) == samples.size()) return true;
    error = "Error: short.";
    return false;
}

TEST(PassBeside, RunsOnACopyAndReportsItsResult) {
    const std::vector<std::int16_t> samples(5000, 100);
    const struct {
        std::uint64_t bad;
        bool passed;
    } cases[] = {{UINT64_MAX, true}, {44 + 2 * 3000, false}};
    for (const auto& c : cases) {
        WaveReader reader;
        ASSERT_TRUE(
            reader.open(std::make_unique<FailingSource>(wavetest::pcm16Wave(samples), c.bad)));
        SampleReader* seen = nullptr;
        PassBeside beside(
            reader, [&seen](SampleReader& copy, std::string& error, const PassBeside::Ready&) {
                seen = &copy;
                return read_all(copy, error);
            });
        ASSERT_TRUE(beside.started());
        std::string error;
        EXPECT_EQ(beside.wait(error), c.passed);
        EXPECT_EQ(error, c.passed ? "" : "Error: short.");
        EXPECT_NE(seen, &reader);
        // The original reads from its start still.
        std::vector<double> first(10);
        EXPECT_EQ(reader.read(first.data(), first.size()), first.size());
    }
}

// Bytes in memory that cannot be opened again (a stream).
class OnceSource : public ByteSource {
public:
    explicit OnceSource(std::vector<unsigned char> bytes) : bytes_(memory_source(bytes)) {}
    std::size_t read(void* into, std::size_t size) override { return bytes_->read(into, size); }
    bool seek(std::uint64_t position) override { return bytes_->seek(position); }
    std::uint64_t size() const override { return bytes_->size(); }
    bool failed() const override { return bytes_->failed(); }

private:
    std::unique_ptr<ByteSource> bytes_;
};

TEST(PassBeside, WithoutACopyItDoesNotStart) {
    WaveReader reader;
    ASSERT_TRUE(reader.open(
        std::make_unique<OnceSource>(wavetest::pcm16Wave(std::vector<std::int16_t>(100)))));
    bool ran = false;
    PassBeside beside(reader, [&ran](SampleReader&, std::string&, const PassBeside::Ready&) {
        return ran = true;
    });
    EXPECT_FALSE(beside.started());
    beside.wait_ready();  // returns at once
    std::string error;
    EXPECT_FALSE(beside.wait(error));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(error.empty());
}

// wait_ready() returns once the pass says it is ready, while the pass goes on; a pass that
// never says it is ready is ready when it ends.
TEST(PassBeside, TheOthersMayWaitUntilThePassIsReady) {
    for (const bool says_ready : {true, false}) {
        SCOPED_TRACE(says_ready ? "says it is ready" : "never says it");
        WaveReader reader;
        ASSERT_TRUE(
            reader.open(memory_source(wavetest::pcm16Wave(std::vector<std::int16_t>(100)))));
        Mutex mutex;
        Condition condition;
        bool released = !says_ready, ended = false;
        PassBeside beside(reader, [&](SampleReader&, std::string&, const PassBeside::Ready& ready) {
            if (says_ready) ready();
            MutexLock lock(mutex);
            while (!released) condition.wait(mutex);
            ended = true;
            return true;
        });
        ASSERT_TRUE(beside.started());
        beside.wait_ready();
        {
            MutexLock lock(mutex);
            EXPECT_EQ(ended, !says_ready);  // a ready pass is still waiting to be released
            released = true;
            condition.notify_all();
        }
        std::string error;
        EXPECT_TRUE(beside.wait(error));
        EXPECT_TRUE(ended);
    }
}

}  // namespace
