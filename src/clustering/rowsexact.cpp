// The unit-free rules' scan and steps on rows: the exact scan, and exact steps carried from step to
// step over its sums and boundary list.
#include "clustering/exactscan.h"
#include "clustering/rowscan.h"

#include <optional>

namespace {

class ExactScanSteps final : public RowScanSteps
{
public:
    explicit ExactScanSteps(const RowSource &points)
        : points(points)
    {}
    qint64 scan(const RowCaTable &ca, qint64 capacity) override
    {
        steps.reset();
        const CaView view{ca.values.data(), ca.rows, ca.k, ca.d, qsizetype(ca.k) * (ca.d + 1)};
        // Without a limit the list stays in the scan's parts, which the steps read as they are.
        list.reset(ca.d, ca.rows);
        parts.clear();
        qint64 read = 0;
        if (capacity == 0) {
            read = exactScanInParts(points, view, sums, parts);
            steps.emplace(sums, parts);
        } else {
            read = exactScan(points, view, sums, list, nullptr, capacity);
            steps.emplace(sums, list);
        }
        return read;
    }
    qint64 boundaryCount() const override { return steps ? steps->size() : 0; }
    void step(int row, const double *centres, double *next) override { steps->step(row, centres, next); }

private:
    const RowSource &points;
    ExactRowSums sums;
    BoundaryRowList list;               // with a limit
    std::vector<BoundaryRowList> parts; // without one
    std::optional<ExactStepSums> steps; // over the last scan's sums and list
};

} // namespace

std::unique_ptr<RowScanSteps> exactScanSteps(const RowSource &points, int)
{
    return std::make_unique<ExactScanSteps>(points);
}
