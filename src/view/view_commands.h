#pragma once
// The view commands: what the view controller is told for each command of a
// client, and how the controller is created, handed out and replaced. They
// run inside the method's RunMethod and raise what fails.
//
// Each command works on its own reference to the controller (Load), so a
// controller replaced meanwhile stays alive until the command is done with
// it.
//
//   state (components/)   written by                            guarded by
//   view controller       CreateController (while none is       the frame gate, so a frame never
//                         held), ReplaceController              switches controllers halfway and the
//                                                               old one goes only once no frame uses it
//   host window           read here, written by AttachWindow    atomic
//   layer manager         read here (SetLayerManagerOption)     loaded with a reference of our own
//
// No command waits for anything but the frame gate, and only to store a
// controller: the commands themselves take no lock.

#include "com/com_error.h"
#include "com/com_ptr.h"
#include "components/failure_texts.h"
#include "components/frame_gate.h"
#include "components/scene_components.h"

namespace ViewCommands {

// The third coordinate the controller's SetLocation is always given.
constexpr double kUnsetLocationZ = -999999.0;

// What a command answers when the controller's call fails.
enum class ControllerAnswer {
    Returned,  // the controller's answer is the command's; a failure is raised
    Ignored,   // the command answers S_OK whatever the controller answers
};

// The controller's answer to one of its methods, raised when it is a
// failure: with the controller's own error object when it leaves one, or
// saying which of its calls failed.
HRESULT Forwarded(HRESULT hr, const ComPtr<IViewController>& controller, const wchar_t* controllerMethod);

// A command that passes its values to one method of the controller and
// answers what the controller answers; S_FALSE without a controller.
template <auto Method, class... Args>
HRESULT Forward(const MethodSite& call, const SceneComponents& components, const wchar_t* controllerMethod,
                Args... args)
{
    const ComPtr<IViewController> controller = components.ViewController();
    if (!controller)
        return call.Refuse(FailureTexts::kNoViewController);
    return Forwarded((controller.Get()->*Method)(args...), controller, controllerMethod);
}

// Location, frame, style, state -1, flag 1 and text, in this order; the
// controller's answers are not the command's. S_FALSE without a controller.
HRESULT ApplySettings(const MethodSite& call, const SceneComponents& components, double x, double y, LONG a, LONG b,
                      LONG c, LONG d, BSTR text, LONG style);
// The controller's state set to 0 (ClearViewState, ResetViewState, Shutdown).
HRESULT ClearState(const MethodSite& call, const SceneComponents& components, ControllerAnswer answer);
// The controller's text, a copy of text in a VT_BSTR (a null text stays
// null); no copy is made without a controller.
HRESULT SetText(const MethodSite& call, const SceneComponents& components, BSTR text);
// A controller created and attached to the host window while none is held;
// S_OK with one held, S_FALSE when none can be created.
HRESULT CreateController(const MethodSite& call, SceneComponents& components, FrameGate& frames);
// The held controller for the caller, as its QueryInterface answers it.
HRESULT HandOutController(const MethodSite& call, const SceneComponents& components, IViewController** controller);
// controller (null too) replaces the held one, neither queried nor attached.
HRESULT ReplaceController(SceneComponents& components, FrameGate& frames, IViewController* controller);
// The layer manager's option; its answer is not the command's, S_OK always.
HRESULT SetLayerManagerOption(const SceneComponents& components, LONG value);

// ClearState for Shutdown, which goes on whatever the controller answers:
// a failure leaves its error object and trace as the command's.
void ClearStateAtShutdown(const MethodSite& call, const SceneComponents& components) noexcept;

}  // namespace ViewCommands
