/*
 * Fetches one part of the context that is current at the time of the call, so a caller tests the
 * result for null instead of checking for a context first.
 */
#include "vorn/controller/ActiveInputParts.h"

#include "vorn/Context.h"

namespace Vorn {

std::shared_ptr<ControlDeck> ActiveControlDeck() {
    Context* context = Context::GetRawInstance();
    return context != nullptr ? context->GetControlDeck() : nullptr;
}

std::shared_ptr<ConsoleVariable> ActiveConsoleVariables() {
    Context* context = Context::GetRawInstance();
    return context != nullptr ? context->GetConsoleVariables() : nullptr;
}

std::shared_ptr<Window> ActiveWindow() {
    Context* context = Context::GetRawInstance();
    return context != nullptr ? context->GetWindow() : nullptr;
}

} // namespace Vorn
