/*
 * Finds and reads the firmware images shipped under Setup/BIOS. The payload member name and the
 * work-folder path come from the same file name. ReadShippedImage returns that path together with
 * the bytes only when readShippedFile accepts the file.
 */
#include "installer/firmware/shipped_image.h"

#include "installer/context/shipped_file.h"

std::string ShippedImageMember(const ShippedImage& image) {
    return "Setup/BIOS/" + image.fileName();
}

std::string ShippedImagePath(const OperationContext& context, const ShippedImage& image) {
    return shippedFilePath(context.workspace(), ShippedImageMember(image));
}

CheckedImage ReadShippedImage(const OperationContext& context, const ShippedImage& image) {
    // The path is filled even when reading fails, so status lines can still name it.
    CheckedImage checked{ShippedImagePath(context, image), std::nullopt};
    auto read = readShippedFile(context.platform(), context.workspace(), ShippedImageMember(image));
    if (!read) {
        context.Log("Firmware image not used: " + read.message());
        return checked;
    }
    checked.bytes = std::move(*read);
    return checked;
}
