// The readout table of the station's main window (StringGrid1): the rows of the last run,
// plus during a run a progress row with the net and device being addressed.
#pragma once
#include "station/readout_rows.h"
#include <QAbstractTableModel>
#include <QStringList>

#include "station/names.h"

namespace station {

class ReadoutTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ReadoutTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The ten column captions (translated by the caller).
    void setCaptions(const QStringList &captions);
    const QStringList &captions() const { return m_captions; }

    // The rows of a run. The table always shows at least one (possibly empty) row, as
    // the grid it stands for never has fewer than one data row.
    void setRows(const ReadoutRows &rows);
    const ReadoutRows &rows() const { return m_rows; }
    void appendRow(const ReadoutRow &row);
    void clear();

    // The progress row below the rows read so far: net and device name of the device
    // being addressed. It is shown only, never written to a file.
    void setProgress(const QString &netName, const QString &deviceName);
    void clearProgress();
    bool hasProgress() const { return m_hasProgress; }

    // The data rows as shown (the progress row and the one empty row included).
    ReadoutRows shownRows() const;

private:
    ReadoutRow rowAt(int row) const;

    QStringList m_captions;
    ReadoutRows m_rows;
    ReadoutRow m_progress;
    bool m_hasProgress = false;
};

} // namespace station
