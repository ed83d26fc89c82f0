#include "installer/firmware/loader_protocol.h"

#include <exception>
#include <vector>

#include "installer/device/device_tables.h"
#include "installer/firmware/loader_block.h"
#include "installer/firmware/loader_errors.h"
#include "installer/firmware/loader_messages.h"
#include "installer/firmware/loader_probe.h"

namespace {

using namespace loader_bytes;

// One run of the protocol on one port. Every method that can fail returns false after writing
// the error line of its number.
class LoaderSession {
public:
    LoaderSession(const OperationContext& context, const std::vector<LoaderImage>& files,
                  TSerialPort& port, uint32_t speedIndex, LoaderEntry entry)
        : entry_(entry),
          context_(context),
          files_(files),
          port_(port),
          clock_(context.platform().clock()),
          speed_(LoaderLineSpeed(speedIndex)) {}

    bool Run() {
        uint8_t answer = kNothing;
        return ReachLoader(answer) && LeaveUsbReopen(answer) && AgreeSpeed() && ReadImages() &&
               CheckDeviceType() && SendParameter() && Transfer();
    }

    // The index of the image written, among the files given.
    size_t Chosen() const { return chosen_; }
    // The number of the error line written; 0 when none was.
    int Failure() const { return failure_; }

private:
    bool Fail(int number) {
        failure_ = number;
        context_.Log(LoaderErrorText(number));
        return false;
    }

    template <size_t N>
    bool Write(const std::array<uint8_t, N>& bytes) {
        return port_.Write(bytes.data(), bytes.size());
    }

    bool Write(const std::vector<uint8_t>& bytes) {
        return port_.Write(bytes.data(), bytes.size());
    }

    // One read of count answer bytes, each set to 0xFF first, so that nothing from an earlier
    // exchange is taken again and a time-out leaves a value that is no answer. The success of the
    // read call.
    bool Read(uint8_t* answer, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            answer[i] = kNothing;
        }
        return port_.Read(answer, count);
    }

    // One byte that says the loader listens: ACK, or 08 from a loader on USB.
    bool ReadReady(uint8_t& answer) {
        return Read(&answer, 1) && (answer == kAck || answer == kUsbReady);
    }

    bool ReadAck() {
        uint8_t answer = kNothing;
        return Read(&answer, 1) && answer == kAck;
    }

    std::vector<uint8_t> RestartBytes() const {
        return std::vector<uint8_t>(context_.settings().loaderRestart.begin(),
                                    context_.settings().loaderRestart.end());
    }

    // The loader may already listen; else the firmware is told to restart into it, at the speed in
    // use, then at 115200 and at 57600, the loader being asked each time at 19200.
    bool ReachLoader(uint8_t& answer) {
        if (entry_ == LoaderEntry::Search) {
            return SearchLoader(answer);
        }
        if (!Write(kSync)) {
            return Fail(1);
        }
        if (ReadReady(answer)) {
            return true;
        }
        if (entry_ == LoaderEntry::Waiting) {
            return Fail(5);
        }
        if (!Write(RestartBytes())) {
            return Fail(2);
        }
        if (ReadReady(answer)) {
            return true;
        }
        const struct {
            uint32_t speed;
            int error;
        } ways[] = {{115200, 3}, {57600, 4}};
        for (const auto& way : ways) {
            // Only the last SYNC counts: the firmware may be gone from the line by then.
            port_.Reopen(way.speed, kReopenMs);
            Write(RestartBytes());
            clock_.sleepMs(kRestartToSyncMs);
            Write(kSync);
            port_.Reopen(kLoaderSpeed, kReopenMs);
            if (!Write(kSync)) {
                return Fail(way.error);
            }
            if (ReadReady(answer)) {
                return true;
            }
        }
        return Fail(5);
    }

    // SYNC at every speed of the table, twice round with a quiet line between: the first round's
    // SYNCs at speeds the loader does not listen at may have left it inside a message.
    bool SearchLoader(uint8_t& answer) {
        const std::vector<uint32_t> order = LoaderSpeedOrder();
        for (int round = 0; round < 2; ++round) {
            if (round > 0) {
                QuietLine();
            }
            for (const uint32_t index : order) {
                const uint32_t speed = LoaderLineSpeed(index);
                if (port_.baudRate != speed && !port_.Reopen(speed, 0)) {
                    return Fail(5);
                }
                if (!Write(kSync)) {
                    return Fail(1);
                }
                if (ReadReady(answer)) {
                    return true;
                }
            }
        }
        return Fail(5);
    }

    // A USB loader's port comes back after the restart; it is opened again at the speed the
    // loader answered at: 19200 after a restart, or the speed a loader found waiting listens at.
    bool LeaveUsbReopen(uint8_t answer) {
        if (answer != kUsbReady) {
            return true;
        }
        context_.sink().SetStatus("Начало обновления по USB");
        return port_.Reopen(port_.baudRate, kUsbReopenMs) || Fail(6);
    }

    // A loader that does not take the chosen speed is served at the speed in use. After its
    // restart the loader listens at 19200; one found waiting listens at the speed the port was
    // opened at.
    bool AgreeSpeed() {
        const uint32_t listening = entry_ == LoaderEntry::Waiting ? port_.baudRate : kLoaderSpeed;
        if (speed_ == listening) {
            return true;
        }
        const std::array<uint8_t, 2> setSpeed = {kSetSpeed, LoaderSpeedCode(speed_).value_or(0)};
        if (!Write(setSpeed)) {
            return Fail(7);
        }
        if (!ReadAck()) {
            return true;
        }
        if (!port_.Reopen(speed_, kReopenMs)) {
            return Fail(8);
        }
        if (!Write(kSync)) {
            return Fail(9);
        }
        // The loader says it listens as it does to every SYNC: ACK, or 08 on a USB connection.
        uint8_t ready = kNothing;
        return ReadReady(ready) || Fail(10);
    }

    bool ReadImages() {
        images_.resize(files_.size());
        for (size_t i = 0; i < files_.size(); ++i) {
            if (!ReadImage(files_[i].file, images_[i])) {
                return false;
            }
        }
        return !images_.empty() || Fail(14);
    }

    bool ReadImage(FirmwareFile& file, std::vector<uint8_t>& image) {
        const uint64_t size = file.Size();
        try {
            if (size > image.max_size()) {
                return Fail(11);
            }
            image.assign(static_cast<size_t>(size), 0);
        } catch (const std::exception&) {
            return Fail(11);
        }
        size_t got = 0;
        while (got < image.size()) {
            const size_t n = file.Read(image.data() + got, image.size() - got);
            if (n == 0) {
                return Fail(12);
            }
            got += n;
        }
        // Without its trailer the image names no device type: it cannot be this printer's.
        return image.size() >= kTrailer || Fail(14);
    }

    // Nothing is erased or written before the loader has named its device type and an image ends
    // in that type: a type that cannot be read ends the attempt as a wrong one does.
    bool CheckDeviceType() {
        const std::array<uint8_t, 1> request = {kDeviceType};
        if (!Write(request)) {
            return Fail(13);
        }
        uint8_t answer[2];
        if (!Read(answer, 2) || answer[1] == kNothing) {
            return Fail(kDeviceTypeUnread);
        }
        for (size_t i = 0; i < images_.size(); ++i) {
            if (answer[1] == images_[i].back()) {
                chosen_ = i;
                if (images_.size() > 1) {
                    context_.Log("Образ для типа устройства " + deviceTypeText(answer[1]) + ": " +
                                 files_[i].path);
                }
                return true;
            }
        }
        return Fail(14);
    }

    const std::vector<uint8_t>& Image() const { return images_[chosen_]; }

    bool SendParameter() {
        const std::vector<uint8_t>& image = Image();
        if (!(image[image.size() - 2] & kFlagParameter)) {
            return true;
        }
        const auto from = image.end() - kTrailer;
        std::vector<uint8_t> message = {kParameter};
        message.insert(message.end(), from, from + 4);
        if (!Write(message)) {
            return Fail(15);
        }
        return ReadAck() || Fail(16);
    }

    // The image from BEGIN to FINISH. A NAK, or a block the loader did not acknowledge, starts it
    // again from BEGIN, each within its own bound.
    bool Transfer() {
        int lastProgress = 0;
        uint32_t naks = 0;
        uint32_t silences = 0;
        for (;;) {
            BlockAnswer ended = BlockAnswer::Ack;
            if (!SendImage(lastProgress, ended)) {
                return false;
            }
            if (ended == BlockAnswer::Ack) {
                return Finish();
            }
            if (ended == BlockAnswer::Nak && naks++ >= context_.settings().loaderNakRestarts) {
                return Fail(kTooManyNaks);
            }
            if (ended == BlockAnswer::Other) {
                if (silences++ >= context_.settings().loaderSilentRestarts) {
                    return Fail(kLoaderSilent);
                }
                QuietLine();
            }
        }
    }

    // How the last block was answered: every block ACK, a NAK, or anything else (another byte, or
    // none within the port's one-second time-out).
    enum class BlockAnswer { Ack, Nak, Other };

    // BEGIN and the blocks, up to the first one not acknowledged.
    bool SendImage(int& lastProgress, BlockAnswer& ended) {
        const std::array<uint8_t, 1> begin = {kBegin};
        if (!Write(begin)) {
            return Fail(17);
        }
        const uint64_t begunAt = clock_.monotonicMs();
        clock_.sleepMs(kEraseMs);
        if (!ReadEraseAck(begunAt)) {
            return Fail(18);
        }
        const std::vector<uint8_t>& image = Image();
        const size_t size = image.size();
        for (size_t offset = 0; offset < size; offset += kBlockData) {
            const LoaderBlock block = BuildBlock(image, offset);
            const size_t taken = std::min(offset + kBlockData, size);
            const int progress = static_cast<int>(static_cast<uint64_t>(taken) * 100 / size);
            if (progress > lastProgress || progress == 0) {
                lastProgress = progress;
                context_.sink().SetStatus("Установка (обновление) устройства " +
                                          std::to_string(progress) + "%");
                context_.sink().SetProgress(progress);
            }
            if (!Write(block)) {
                return Fail(19);
            }
            uint8_t answer = kNothing;
            if (!Read(&answer, 1)) {
                return Fail(20);
            }
            if (answer == kCan) {
                return Fail(21);
            }
            if (answer != kAck) {
                // A loader that did not acknowledge a block may not have written it, and would
                // put the next one in its place.
                ended = answer == kNak ? BlockAnswer::Nak : BlockAnswer::Other;
                return true;
            }
        }
        ended = BlockAnswer::Ack;
        return true;
    }

    // The ACK to BEGIN, first read after the erase pause; a loader still erasing then is read
    // again until loaderEraseLimitMs after BEGIN has passed. The first byte that arrives decides.
    bool ReadEraseAck(uint64_t begunAt) {
        for (;;) {
            uint8_t answer = kNothing;
            if (!Read(&answer, 1)) {
                return false;
            }
            if (answer != kNothing) {
                return answer == kAck;
            }
            if (clock_.monotonicMs() - begunAt >= context_.settings().loaderEraseLimitMs) {
                return false;
            }
        }
    }

    // Sends nothing for loaderQuietMs, taking what arrives meanwhile: the loader drops the block
    // it may still be waiting the rest of, and a late answer to it is not taken for BEGIN's.
    void QuietLine() {
        const uint64_t until = clock_.monotonicMs() + context_.settings().loaderQuietMs;
        // A line that never falls silent is left after this many bytes.
        constexpr size_t kDrainLimit = 4096;
        for (size_t taken = 0; taken < kDrainLimit; ++taken) {
            uint8_t answer = kNothing;
            if (!Read(&answer, 1) || (answer == kNothing && clock_.monotonicMs() >= until)) {
                return;
            }
        }
    }

    bool Finish() {
        const std::array<uint8_t, 1> finish = {kFinish};
        if (!Write(finish)) {
            return Fail(22);
        }
        uint8_t answer = kNothing;
        if (!Read(&answer, 1)) {
            return Fail(23);
        }
        if (answer == kCan) {
            return Fail(24);
        }
        context_.sink().SetStatus("Обновление успешно завершено!");
        return true;
    }

    const LoaderEntry entry_;
    const OperationContext& context_;
    const std::vector<LoaderImage>& files_;
    TSerialPort& port_;
    platform::Clock& clock_;
    const uint32_t speed_;
    // The images, owned by this attempt, and the one the loader's device type names.
    std::vector<std::vector<uint8_t>> images_;
    size_t chosen_ = 0;
    int failure_ = 0;
};

}  // namespace

uint32_t LoaderLineSpeed(uint32_t speedIndex) {
    return speedIndex < kSpeedTable.size() ? kSpeedTable[speedIndex] : kSpeedTable[0];
}

LoaderRun RunLoaderProtocol(const OperationContext& context, FirmwareFile& image, TSerialPort& port,
                            uint32_t speedIndex) {
    return RunLoaderProtocol(context, image, port, speedIndex, LoaderEntry::FromFirmware);
}

LoaderRun RunLoaderProtocol(const OperationContext& context, FirmwareFile& image, TSerialPort& port,
                            uint32_t speedIndex, LoaderEntry entry) {
    return RunLoaderProtocol(context, {LoaderImage{std::string(), image}}, port, speedIndex, entry);
}

LoaderRun RunLoaderProtocol(const OperationContext& context, const std::vector<LoaderImage>& images,
                            TSerialPort& port, uint32_t speedIndex, LoaderEntry entry) {
    LoaderSession session(context, images, port, speedIndex, entry);
    if (!session.Run()) {
        return {session.Failure(), 0};
    }
    return {0, session.Chosen()};
}
