/*
 * Turns a search answer into page lines by its variant: the header goes in first, the matching
 * result block after it, and ComposeReport then gets the list before it is returned.
 */
#include "report/searchreport.h"

#include "report/composition.h"
#include "report/recordsblock.h"
#include "report/reporttexts.h"

#include <stdexcept>

QStringList SearchReport(const QString& number, const SearchAnswer& found) {
    QStringList lines{ReportHeader()};
    if (const auto* site = std::get_if<SiteResult>(&found)) {
        lines += site->block;
        std::optional<QString> cashOnDeliveryText;
        // Three cases: no text at all goes on as nullopt, a fetched text is passed along, and a
        // failed fetch throws, dropping the lines gathered so far.
        if (site->cashOnDeliveryText) {
            if (!site->cashOnDeliveryText->ok())
                throw Error(site->cashOnDeliveryText->error());
            cashOnDeliveryText = site->cashOnDeliveryText->value();
        }
        ComposeReport(lines, site->serviceHost, cashOnDeliveryText);
        return lines;
    }
    if (const auto* api = std::get_if<ApiRecords>(&found)) {
        lines += BuildRecordsBlock(number, api->history, api->cashOnDeliveryEvents,
                                   api->cashOnDeliveryFailure
                                       ? std::optional<QString>(api->cashOnDeliveryFailure->message)
                                       : std::nullopt,
                                   api->expectedPath);
        // The events already stand in the block: no text goes in for them.
        ComposeReport(lines, api->serviceHost);
        return lines;
    }
    // Callers must rule out an answer holding neither alternative; getting here is a programming
    // mistake, hence logic_error.
    throw std::logic_error("a search that found nothing has no report");
}
