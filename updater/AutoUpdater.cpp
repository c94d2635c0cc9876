// TfrmUpdater
