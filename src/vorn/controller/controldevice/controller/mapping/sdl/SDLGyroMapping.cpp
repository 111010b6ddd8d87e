/*
 * Feeds a port with the pitch and yaw rates of a gamepad's gyro, measured from a neutral reading
 * and scaled by the sensitivity. Recalibrate takes the present reading as the neutral one, and
 * UpdatePad subtracts it from later readings. A new neutral position lives in memory until
 * SaveToConfig writes it.
 */
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLGyroMapping.h"

#include "vorn/controller/controldevice/controller/mapping/MappingBlock.h"
#include "vorn/controller/controldevice/controller/mapping/sdl/SDLPads.h"
#include "vorn/utils/StringHelper.h"

namespace Vorn {

SDLGyroMapping::SDLGyroMapping(uint8_t portIndex, float sensitivity, float neutralPitch, float neutralYaw,
                               float neutralRoll)
    : ControllerInputMapping(PhysicalDeviceType::SDLGamepad),
      ControllerGyroMapping(PhysicalDeviceType::SDLGamepad, portIndex, sensitivity), mNeutralPitch(neutralPitch),
      mNeutralYaw(neutralYaw), mNeutralRoll(neutralRoll) {}

std::string SDLGyroMapping::GetPhysicalDeviceName() {
    return "SDL Gamepad";
}

// Whatever rate the pad has at this moment becomes the new zero, so it has to lie still during the
// call.
void SDLGyroMapping::Recalibrate() {
    float data[3] = {0.0f, 0.0f, 0.0f};
    // Without a gyro on the port the neutral position is 0, 0, 0.
    ReadFirstGyroOfPort(data);
    mNeutralPitch = data[0];
    mNeutralYaw = data[1];
    mNeutralRoll = data[2];
}

void SDLGyroMapping::UpdatePad(float& x, float& y) {
    // Cleared first, so that blocked input or a port without a gyro reports no motion instead of
    // the caller's old values.
    x = 0.0f;
    y = 0.0f;
    if (SDLGamepadInputBlocked()) {
        return;
    }
    float data[3] = {0.0f, 0.0f, 0.0f};
    if (!ReadFirstGyroOfPort(data)) {
        return;
    }
    // The roll rate has no place in the pad record.
    x = (data[0] - mNeutralPitch) * mSensitivity;
    // With a neutral yaw of 0.5 and a sensitivity of 2, a reading of 1.5 gives 2.
    y = (data[1] - mNeutralYaw) * mSensitivity;
}

// Returns whether a pad with a gyro was found; on false, data keeps what the caller put there,
// which Recalibrate relies on. With several such pads the order of the unordered map decides which
// one is read.
bool SDLGyroMapping::ReadFirstGyroOfPort(float data[3]) {
    const auto sensor = SDLGyroSensorOfDeck();
    for (const auto& [instanceId, pad] : SDLPadsOfPort(mPortIndex)) {
        if (sensor->HasGyro(pad)) {
            sensor->Enable(pad);
            sensor->Read(pad, data);
            return true;
        }
    }
    return false;
}

std::string SDLGyroMapping::GetGyroMappingId() {
    // The port alone forms the id, so a second gyro mapping on the port would write to the same
    // block.
    return StringHelper::Sprintf("P%d", mPortIndex);
}

void SDLGyroMapping::SaveToConfig() {
    WriteMappingBlock(kGyroMappingBlockPrefix, GetGyroMappingId(),
                      {{"GyroMappingClass", "SDLGyroMapping"},
                       {"Sensitivity", mSensitivity},
                       {"NeutralPitch", mNeutralPitch},
                       {"NeutralYaw", mNeutralYaw},
                       {"NeutralRoll", mNeutralRoll}});
}

void SDLGyroMapping::EraseFromConfig() {
    ClearMappingBlock(kGyroMappingBlockPrefix, GetGyroMappingId(),
                      {"GyroMappingClass", "Sensitivity", "NeutralPitch", "NeutralYaw", "NeutralRoll"});
}

float SDLGyroMapping::GetNeutralPitch() {
    return mNeutralPitch;
}

float SDLGyroMapping::GetNeutralYaw() {
    return mNeutralYaw;
}

float SDLGyroMapping::GetNeutralRoll() {
    return mNeutralRoll;
}

} // namespace Vorn
