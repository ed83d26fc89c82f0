#pragma once

#include <optional>
#include <string>

#include "installer/context/operation_context.h"
#include "installer/firmware/firmware_image_name.h"

// The name of a shipped image in the payload: "Setup/BIOS/" and its file name.
std::string ShippedImageMember(const ShippedImage& image);

// Where start-up unpacked it: the work folder, "Setup\BIOS" and its file name.
std::string ShippedImagePath(const OperationContext& context, const ShippedImage& image);

// A shipped image as a flash writes it: its path in the work folder, which the status lines name,
// and its bytes when the file there held the program's own at the moment it was read.
struct CheckedImage {
    std::string path;
    std::optional<std::string> bytes;  // none: unreadable, or not the program's own
};

// Reads the work folder's copy of the image once and compares it byte for byte with the member of
// the program's own payload (readShippedFile). Any program of the user's can change the work
// folder at any moment, so a flash writes the bytes returned here, on every attempt, and never
// reads the file again. A file that cannot be read or is not the program's own gives no bytes
// and one log line with the reason.
CheckedImage ReadShippedImage(const OperationContext& context, const ShippedImage& image);
