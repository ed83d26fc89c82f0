#include "installer/tasks/exit_code.h"

int32_t ExitCode::mapResultCode(uint32_t resultCode) {
    switch (resultCode) {
        case 0:
            return 0;
        case 1:
            return 6;
        case 2:
            return 1;
        case 3:
            return 2;
        case 4:
            return 3;
        case 5:
            return 4;
        case 6:
            return 7;
        case 7:
            return 5;
        default:
            return 255;
    }
}
