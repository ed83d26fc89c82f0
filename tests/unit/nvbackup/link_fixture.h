#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "nvbackup/regist.h"
#include "nvbackup/regist_unit.h"
#include "platform/posix/posix_text.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_files.h"
#include "tests/unit/nvbackup/recording_sockets.h"
#include "tests/unit/nvbackup/scripted_line.h"

namespace nvbackup_test {

inline const std::string kEnq(1, '\x05');
inline const std::string kAck(1, '\x06');
inline const std::string kNak(1, '\x15');
inline const std::string kCan(1, '\x18');

// A TRegistrator on a scripted serial line, with the fake clock and in-memory files.
class LinkFixture : public ::testing::Test {
protected:
    LinkFixture() { files.addFolder("C:\\Tools"); }

    // The printer answers each request frame with what respond gives for it.
    void AnswerRequests(std::function<std::string(const Request&)> respond) {
        line.onWrite = [this, respond](const std::string& bytes) {
            if (auto request = ParseRequest(bytes)) {
                line.Send(respond(*request));
            }
        };
    }

    // The printer answers each request with error 0 and these fields.
    void AnswerOk(std::vector<std::string> fields = {}) {
        AnswerRequests(
            [fields](const Request& r) { return AnswerFrame(r.packetNo, r.commNo, 0, fields); });
    }

    bool Exchange(uint8_t commNo, std::vector<std::string>& params) {
        return link.SendCommandPrim(commNo, "", params);
    }

    fakes::FakeClock clock;
    ScriptedLine line{clock};
    RecordingSockets sockets;
    platform::PosixText text;
    fakes::FakeFiles files;
    nvbackup::RegistUnit unit{"C:\\Tools\\NvBackup.log"};
    nvbackup::TRegistrator link{unit, {line, sockets, clock, text, files}};
};

}  // namespace nvbackup_test
