/*
 * Provides a MotionBlockWriter for the encoder tests. It keeps every block handed to it, both as
 * raw bytes and decoded into motion records, and replies with answers queued in advance. A test
 * sets readiness and queues answers, lets the encoder write, then reads the blocks back.
 */
#pragma once

// A block writer for the encoder tests: keeps every block written and answers as told.

#include "machine/motion_block_writer.h"
#include "machine/motion_record.h"

#include <deque>
#include <vector>

namespace machine_test {

class RecordingBlockWriter : public machine::MotionBlockWriter {
public:
    bool DeviceReady() override { return m_ready; }

    Result WriteBlock(std::span<const std::uint8_t> bytes) override
    {
        m_bytes.emplace_back(bytes.begin(), bytes.end());
        std::vector<machine::MotionRecord> block;
        // Only whole records are decoded. Trailing bytes short of kMotionRecordSize stay in
        // Bytes() but not in Blocks().
        for (std::size_t at = 0; at + machine::kMotionRecordSize <= bytes.size(); at += machine::kMotionRecordSize)
            block.push_back(machine::DecodeMotionRecord(bytes.subspan(at).first<machine::kMotionRecordSize>()));
        m_blocks.push_back(block);
        // Once the queue is empty, every write reports Written. Queued answers are used in order,
        // one per write.
        if (m_answers.empty())
            return Result::Written;
        const Result answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

    void SetReady(bool ready) { m_ready = ready; }
    void QueueAnswer(Result answer) { m_answers.push_back(answer); }

    const std::vector<std::vector<machine::MotionRecord>> &Blocks() const { return m_blocks; }
    const std::vector<std::vector<std::uint8_t>> &Bytes() const { return m_bytes; }
    std::vector<machine::MotionRecord> Records() const
    {
        std::vector<machine::MotionRecord> all;
        for (const auto &block : m_blocks)
            all.insert(all.end(), block.begin(), block.end());
        return all;
    }

private:
    bool m_ready = true;
    std::deque<Result> m_answers;
    std::vector<std::vector<std::uint8_t>> m_bytes;
    std::vector<std::vector<machine::MotionRecord>> m_blocks;
};

} // namespace machine_test
