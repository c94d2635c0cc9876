// TfrmInstallerStub
