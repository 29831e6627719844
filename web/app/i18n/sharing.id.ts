// Indonesian texts of the account view's shared-vault members and their dialogs; the texts they
// share with the rest of the Account page are in the account table.

export const sharingId = {
  membersTitle: "Anggota vault bersama",
  membersDesc: "Anggota berbagi vault ini dengan enkripsi end-to-end.",
  inviteMember: "Undang anggota",
  pendingApprovalsBanner: { one: "{count} anggota menunggu persetujuan", other: "{count} anggota menunggu persetujuan" },
  roleOwner: "Pemilik",
  roleMember: "Anggota",
  memberStatusActive: "Aktif",
  memberStatusPending: "Menunggu persetujuan",
  memberStatusReapproval: "Perlu disetujui ulang",
  memberStatusSuspended: "Ditangguhkan",
  verifySafetyNumber: "Verifikasi nomor keamanan",
  removeMember: "Hapus anggota",
  inviteEmailPlaceholder: "nama@contoh.com",
  sendInvite: "Kirim undangan",
  inviteSent: "Undangan dikirim ke {email}",
  keyChangedWarning:
    "Kunci anggota ini berubah. Demi keamanan Anda, anggota ini tidak dapat disetujui. Hapus anggota lalu undang kembali, kemudian cocokkan nomor keamanan yang baru dengannya.",
  safetyNumberInstructions: "Cocokkan nomor ini dengan anggota (mis. lewat telepon)",
  numbersMatchCheckbox: "Nomor cocok",
  approve: "Setujui",
  removeMemberConfirm: "Hapus {email} dari vault bersama?",
  removeMemberStepUp: "Masukkan kode verifikasi 6 digit untuk mengonfirmasi penghapusan",
};
