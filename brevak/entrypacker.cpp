#include "entrypacker.h"

#include "compressedformat.h"
#include "inputfile.h"
#include "packingcontrol.h"
#include "zipoutput.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <new>
#include <utility>

namespace {

// Stored data is copied in blocks of this size.
constexpr qint64 copyBlockSize = 1 << 20;

}

EntryPacker::EntryPacker(ZipOutput* out, DeflatePipeline* pipeline, PackingControl* control)
    : out_(out)
    , pipeline_(pipeline)
    , control_(control)
{
}

bool EntryPacker::stopped()
{
    if (control_->stopped())
        writeFailed_ = true;
    return writeFailed_;
}

void EntryPacker::addFolder(const EntryHeader& header)
{
    drain();
    if (!out_->addFolder(header))
        writeFailed_ = true;
}

bool EntryPacker::addFile(InputFile* in, const EntryHeader& header)
{
    if (!looksCompressed(in->head(compressedMagicLength)))
        return addDeflated(in, header);
    return addStored(in, header);
}

bool EntryPacker::addDeflated(InputFile* in, const EntryHeader& header)
{
    headers_.push_back(header);
    bool first = true;
    while (!stopped()) {  // once it failed, the archive is given up anyway
        auto job = pipeline_->makeJob(std::size_t(std::min<qint64>(in->remaining(), qint64(deflateChunkSize))));
        const qint64 got = in->read(job->input.data(), qint64(job->input.size()));
        const bool readError = got < 0;
        job->length = readError ? 0 : std::size_t(got);
        job->input.resize(job->length);
        job->last = readError || in->remaining() == 0;
        job->startsEntry = first ? &headers_.back() : nullptr;
        job->packer = this;
        first = false;
        const bool last = job->last;
        control_->read(qint64(job->length));

        makeRoom(job->footprint());
        if (writeFailed_)
            break;  // not to be queued beyond the budget
        pipeline_->push(std::move(job));
        ++queued_;
        if (last)
            return !readError;
    }
    return true;
}

bool EntryPacker::addStored(InputFile* in, const EntryHeader& header)
{
    drain();
    if (!out_->beginEntry(header, ZipMethod::Stored)) {
        writeFailed_ = true;
        return true;
    }
    std::vector<unsigned char> block(std::size_t(std::min(in->remaining(), copyBlockSize)));
    bool readOk = true;
    quint64 size = 0;
    quint32 crc = 0;
    while (in->remaining() > 0) {
        if (stopped())
            return readOk;
        const qint64 got = in->read(block.data(), qint64(block.size()));
        if (got < 0) {
            readOk = false;
            break;
        }
        control_->read(got);
        if (!out_->write(reinterpret_cast<const char*>(block.data()), got)) {
            writeFailed_ = true;
            return readOk;
        }
        crc = libdeflate_crc32(crc, block.data(), std::size_t(got));
        size += quint64(got);
    }
    if (!out_->endEntry(size, crc))
        writeFailed_ = true;
    return readOk;
}

void EntryPacker::makeRoom(std::size_t footprint)
{
    while (!writeFailed_ && !pipeline_->empty() && !pipeline_->hasRoom(footprint))
        writeOldest();
}

void EntryPacker::writeOldest()
{
    std::unique_ptr<DeflateJob> job = pipeline_->pop();
    EntryPacker* owner = job->packer;
    owner->take(std::move(job));
}

void EntryPacker::take(std::unique_ptr<DeflateJob> job)
{
    --queued_;
    // Whichever packer came to write it, a failure is this archive's own.
    try {
        write(*job);
        if (queued_ == 0 && whenWritten_)
            std::exchange(whenWritten_, nullptr)();
    } catch (const std::bad_alloc&) {
        writeFailed_ = true;
    }
    pipeline_->recycle(std::move(job));
}

void EntryPacker::whenWritten(std::function<void()> then)
{
    if (queued_ > 0) {
        whenWritten_ = std::move(then);
        return;
    }
    // None of its own in the works: what is, of the archives before it,
    // goes first.
    drain();
    try {
        then();
    } catch (const std::bad_alloc&) {
        writeFailed_ = true;
    }
}

void EntryPacker::write(const DeflateJob& job)
{
    if (stopped())
        return;
    // Out of memory on the worker: there is no more telling cause.
    if (!job.ok) {
        writeFailed_ = true;
        control_->fail(BrevakControl::OutOfResources);
        return;
    }
    if (job.startsEntry) {
        entrySize_ = 0;
        entryCrc_ = crc32(0, nullptr, 0);
        if (!out_->beginEntry(*job.startsEntry, ZipMethod::Deflated)) {
            writeFailed_ = true;
            return;
        }
    }
    entryCrc_ = crc32_combine(entryCrc_, job.crc, z_off_t(job.length));
    entrySize_ += job.length;
    if (!out_->writeDeflated(job.output.data(), qint64(job.output.size()), quint32(job.outputCrc)))
        writeFailed_ = true;
    else if (job.last) {
        if (!out_->endEntry(entrySize_, quint32(entryCrc_)))
            writeFailed_ = true;
        headers_.pop_front();
    }
}

void EntryPacker::drain()
{
    while (!pipeline_->empty())
        writeOldest();
}

bool EntryPacker::finish()
{
    // Not once the archive is given up: what is still in the works goes
    // with the pipeline, without waiting for the pieces being deflated.
    if (!stopped())
        drain();
    return !writeFailed_;
}
