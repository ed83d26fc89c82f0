#include "installer/firmware/loader_protocol.h"

#include <exception>
#include <vector>

#include "installer/device/device_tables.h"
#include "installer/firmware/loader_block.h"
#include "installer/firmware/loader_errors.h"
#include "installer/firmware/loader_messages.h"

namespace {

using namespace loader_bytes;

// One run of the protocol on one port. Every method that can fail returns false after writing
// the error line of its number.
class LoaderSession {
public:
    LoaderSession(const OperationContext& context, FirmwareFile& file, TSerialPort& port,
                  uint32_t speedIndex, LoaderEntry entry)
        : entry_(entry),
          context_(context),
          file_(file),
          port_(port),
          clock_(context.platform().clock()),
          speed_(LoaderLineSpeed(speedIndex)) {}

    bool Run() {
        uint8_t answer = kNothing;
        return ReachLoader(answer) && LeaveUsbReopen(answer) && AgreeSpeed() && ReadImage() &&
               CheckDeviceType() && SendParameter() && Transfer();
    }

private:
    bool Fail(int number) {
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

    // A USB loader's port comes back after the restart; it is opened again at the loader's speed.
    bool LeaveUsbReopen(uint8_t answer) {
        if (answer != kUsbReady) {
            return true;
        }
        context_.sink().SetStatus("Начало обновления по USB");
        return port_.Reopen(kLoaderSpeed, kUsbReopenMs) || Fail(6);
    }

    // A loader that does not take the chosen speed is served at the speed in use.
    bool AgreeSpeed() {
        if (speed_ == kLoaderSpeed) {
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

    bool ReadImage() {
        const uint64_t size = file_.Size();
        try {
            if (size > image_.max_size()) {
                return Fail(11);
            }
            image_.assign(static_cast<size_t>(size), 0);
        } catch (const std::exception&) {
            return Fail(11);
        }
        size_t got = 0;
        while (got < image_.size()) {
            const size_t n = file_.Read(image_.data() + got, image_.size() - got);
            if (n == 0) {
                return Fail(12);
            }
            got += n;
        }
        // Without its trailer the image names no device type: it cannot be this printer's.
        return image_.size() >= kTrailer || Fail(14);
    }

    bool CheckDeviceType() {
        const std::array<uint8_t, 1> request = {kDeviceType};
        if (!Write(request)) {
            return Fail(13);
        }
        uint8_t answer[2];
        // A failed read call leaves the type unchecked.
        if (Read(answer, 2) && answer[1] != image_.back()) {
            return Fail(14);
        }
        return true;
    }

    bool SendParameter() {
        if (!(image_[image_.size() - 2] & kFlagParameter)) {
            return true;
        }
        const auto from = image_.end() - kTrailer;
        std::vector<uint8_t> message = {kParameter};
        message.insert(message.end(), from, from + 4);
        if (!Write(message)) {
            return Fail(15);
        }
        return ReadAck() || Fail(16);
    }

    bool Transfer() {
        int lastProgress = 0;
        for (uint32_t restarts = 0;; ++restarts) {
            bool nak = false;
            if (!SendImage(lastProgress, nak)) {
                return false;
            }
            if (!nak) {
                return Finish();
            }
            if (restarts >= context_.settings().loaderNakRestarts) {
                return Fail(kTooManyNaks);
            }
        }
    }

    // BEGIN and every block; nak tells that the loader asked for the whole transfer again.
    bool SendImage(int& lastProgress, bool& nak) {
        const std::array<uint8_t, 1> begin = {kBegin};
        if (!Write(begin)) {
            return Fail(17);
        }
        clock_.sleepMs(kEraseMs);
        if (!ReadAck()) {
            return Fail(18);
        }
        const size_t size = image_.size();
        uint32_t silentInARow = 0;
        for (size_t offset = 0; offset < size; offset += kBlockData) {
            const LoaderBlock block = BuildBlock(image_, offset);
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
            if (answer == kNak) {
                nak = true;
                return true;
            }
            // Any other byte, or none within the time-out, lets the next block follow; a loader
            // that leaves block after block unanswered is gone, and FINISH would pass unanswered.
            silentInARow = answer == kNothing ? silentInARow + 1 : 0;
            if (silentInARow > context_.settings().loaderSilentBlocks) {
                return Fail(kLoaderSilent);
            }
        }
        return true;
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
    FirmwareFile& file_;
    TSerialPort& port_;
    platform::Clock& clock_;
    const uint32_t speed_;
    // The image, owned by this attempt.
    std::vector<uint8_t> image_;
};

}  // namespace

uint32_t LoaderLineSpeed(uint32_t speedIndex) {
    return speedIndex < kSpeedTable.size() ? kSpeedTable[speedIndex] : kSpeedTable[0];
}

bool RunLoaderProtocol(const OperationContext& context, FirmwareFile& image, TSerialPort& port,
                       uint32_t speedIndex) {
    return RunLoaderProtocol(context, image, port, speedIndex, LoaderEntry::FromFirmware);
}

bool RunLoaderProtocol(const OperationContext& context, FirmwareFile& image, TSerialPort& port,
                       uint32_t speedIndex, LoaderEntry entry) {
    return LoaderSession(context, image, port, speedIndex, entry).Run();
}
