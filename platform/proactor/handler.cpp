#include "platform/proactor/handler.h"

namespace proactor {

Handler::Handler(Proactor* proactor)
    : proactor_(proactor), link_(std::make_shared<Handler_Link>(Handler_Link{this})) {}

Handler::~Handler() { link_->handler = nullptr; }

}  // namespace proactor
