/*
 * Looks up a factory function by its name in the module and calls it with the parent widget; the
 * three public functions differ only in page type and symbol.
 */
#include "KVMediaPages.h"

#include "KVModules.h"

namespace {

template <typename Page> Page *create(const char *symbol, QWidget *parent, QString *problem)
{
    using Create = Page *(*)(QWidget *);
    // The cast is unchecked: the symbol must name a function that takes a QWidget pointer and
    // returns this very page type.
    auto make = reinterpret_cast<Create>(KVModules::resolve("orvanti-media", symbol, problem));
    return make ? make(parent) : nullptr;
}

} // namespace

KVAudioPage *KVMediaPages::createAudioPage(QWidget *parent, QString *problem)
{
    return create<KVAudioPage>("orvantiCreateAudioPage", parent, problem);
}

KVDocumentPage *KVMediaPages::createDocumentPage(QWidget *parent, QString *problem)
{
    return create<KVDocumentPage>("orvantiCreateDocumentPage", parent, problem);
}

KVStatisticsCharts *KVMediaPages::createStatisticsCharts(QWidget *parent, QString *problem)
{
    return create<KVStatisticsCharts>("orvantiCreateStatisticsCharts", parent, problem);
}
