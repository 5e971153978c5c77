// The PID controller: OUT = Kp*Error + Ki*integral(Error dt) + Kd*dError/dt,
// direct-acting with Error = SP - PV, dt measured on the library's clock
// between calls. The integral is frozen while the tentative output lies
// outside the limits (conditional integration); manual mode passes a clamped
// ManualOutput through and sets the integral so that switching back to
// automatic is bumpless; Reset clears the integral and the history.
//
// A NaN process value or set point fails the call before anything changes:
// clamping NaN would drive the output to a limit.
#pragma once

namespace hmi::logic {
class Library;
}

namespace hmi::logic::stdlib {

void register_pid(Library& library);

}  // namespace hmi::logic::stdlib
