/*
 * Recognizes no name as a device, so DeviceNameOf sends its callers on to files, and OpenDevice
 * raises kBadFileName for every word.
 */
#include "textio/devices.h"

#include "textio/runtime_error.h"

namespace textio {

std::optional<DeviceWord> DeviceNameOf(std::string_view name) {
  (void)name;
  return std::nullopt;
}

std::unique_ptr<Device> OpenDevice(DeviceWord word, std::string_view options, OpenMode mode,
                                   DeviceContext& context) {
  (void)word;
  (void)options;
  (void)mode;
  (void)context;
  RaiseError(error::kBadFileName);
}

}  // namespace textio
