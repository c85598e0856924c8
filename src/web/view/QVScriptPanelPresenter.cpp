/*
 * Keeps the one registered presenter as a plain pointer: null until setShared, replaced by later
 * calls, not deleted.
 */
#include "web/view/QVScriptPanelPresenter.h"

namespace orvane {

namespace {
QVScriptPanelPresenter* gPresenter = nullptr;
}

QVScriptPanelPresenter* QVScriptPanelPresenter::shared()
{
    return gPresenter;
}

void QVScriptPanelPresenter::setShared(QVScriptPanelPresenter* presenter)
{
    gPresenter = presenter;
}

} // namespace orvane
